/*
 * Shows a checked spectrum's quality result. SpectrumWindow shows a heading, a coloured verdict
 * label and the result's figures and reasons above two SpectrumPlot widgets: one for μ(E) with its
 * pre- and post-edge fits and marked glitch and dropout points, one for the normalised μ(E).
 * showResult turns a QualityResult into curves, marks and a y range and hands them to each plot's
 * set(), which stores them and schedules a repaint. paintEvent lays out title, axis labels and
 * plot area through frame(), takes the x range from the curves and maps data to pixels linearly.
 */
#include "muplotwindow.h"

#include "units.h"
#include "screenfit.h"
#include "verdicttext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A round step for about n ticks over span.
double tickStep(double span, int n)
{
    // A span that is zero, negative or NaN gives a step of 1, so the tick loops still advance.
    if (!(span > 0))
        return 1;
    const double raw = span / n;
    // The raw step is split into a power of ten and a factor, and the factor is rounded to 1, 2, 5
    // or 10. Span 7 over 5 ticks gives raw 1.4, mag 1, step 1; span 12 gives raw 2.4, step 2.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}

QString fmtFigure(double v)
{
    // Non-finite figures show as a dash.
    return std::isfinite(v) ? fmtG(v) : QStringLiteral("-");
}

} // namespace

SpectrumPlot::SpectrumPlot(const QString &title, const QString &yLabel, QWidget *parent)
    : QWidget(parent)
    , title(title)
    , yLabel(yLabel)
{
    setMinimumSize(320, 240);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

// markX is where the dotted vertical line goes, drawn only when finite. yFrom and yTo fix the y
// range, because the plot takes no y range from its curves.
void SpectrumPlot::set(const QList<Curve> &c, const QList<Marks> &m, double markX, double yFrom, double yTo)
{
    curves = c;
    marks = m;
    vertical = markX;
    yMin = yFrom;
    yMax = yTo;
    update();
}

QString SpectrumPlot::xLabelText() const
{
    return SpectrumWindow::tr("Energy (eV)");
}

QStringList SpectrumPlot::yTickTexts(double *step) const
{
    const double ys = tickStep(yMax - yMin, 5);
    if (step)
        *step = ys;
    QStringList texts;
    // An empty or inverted range gives no tick texts.
    if (!(yMax > yMin))
        return texts;
    // Ticks start at the first multiple of the step at or above yMin. A value within a millionth
    // of a step of zero, left over from adding steps, prints as 0.
    for (double y = std::ceil(yMin / ys) * ys; y <= yMax; y += ys)
        texts << QString::number(std::fabs(y) < ys * 1e-6 ? 0 : y);
    return texts;
}

SpectrumPlot::Frame SpectrumPlot::frame() const
{
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    const int gap = 4;
    // The tick column is as wide as the widest y tick text, and at least as wide as "0.0".
    int tickWidth = fm.horizontalAdvance(QStringLiteral("0.0"));
    for (const QString &t : yTickTexts(nullptr))
        tickWidth = std::max(tickWidth, fm.horizontalAdvance(t));
    // The last energy tick stands at the right edge; half of it hangs over.
    const int right = fm.horizontalAdvance(QStringLiteral("00000")) / 2 + gap;
    Frame f;
    f.title = QRectF(0, gap, width(), line);
    // The y label column is one text line wide. It runs from below the title to above the x tick
    // texts and x label, which take two lines and three gaps.
    f.yLabel = QRectF(gap, f.title.bottom() + gap, line, height() - f.title.bottom() - gap - 2 * line - 3 * gap);
    const double left = f.yLabel.right() + gap + tickWidth + gap + 4;
    // The area has the y label's height, so below it there is room for one line of x tick texts
    // and the x label.
    f.area = QRectF(left, f.title.bottom() + gap, width() - left - right, f.yLabel.height());
    f.xLabel = QRectF(f.area.left(), height() - line - gap, f.area.width(), line);
    return f;
}

void SpectrumPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = fontMetrics();
    const Frame f = frame();
    const QRectF &area = f.area;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(f.title, Qt::AlignCenter, title);
    // The axes' labels show with or without a spectrum.
    p.drawText(f.xLabel, Qt::AlignCenter, xLabelText());
    p.save();
    p.translate(f.yLabel.left(), f.yLabel.bottom());
    p.rotate(-90);
    p.drawText(QRectF(0, 0, f.yLabel.height(), f.yLabel.width()), Qt::AlignCenter, yLabel);
    p.restore();

    // The x range comes from the finite x values of all curves, regardless of each curve's from
    // and to limits; marks do not widen it.
    double xMin = 1e300, xMax = -1e300;
    for (const Curve &c : std::as_const(curves)) {
        for (double v : c.x) {
            if (std::isfinite(v)) {
                xMin = std::min(xMin, v);
                xMax = std::max(xMax, v);
            }
        }
    }
    // Without a positive x and y range, or with an area under 10 pixels either way, only "No
    // spectrum" is drawn. This also keeps px and py from dividing by zero.
    if (!(xMax > xMin) || !(yMax > yMin) || area.width() < 10 || area.height() < 10) {
        p.drawText(area, Qt::AlignCenter, SpectrumWindow::tr("No spectrum"));
        return;
    }
    auto px = [&](double x) { return area.left() + (x - xMin) / (xMax - xMin) * area.width(); };
    auto py = [&](double y) { return area.bottom() - (y - yMin) / (yMax - yMin) * area.height(); };

    // Axes with round ticks.
    p.setPen(QPen(Qt::gray, 0));
    p.drawRect(area);
    p.setPen(palette().color(QPalette::WindowText));
    const double xs = tickStep(xMax - xMin, 6);
    // Like the y ticks, x ticks start at the first multiple of the step. Each text is centred on
    // its tick in an 80-pixel box.
    for (double x = std::ceil(xMin / xs) * xs; x <= xMax; x += xs) {
        p.drawLine(QPointF(px(x), area.bottom()), QPointF(px(x), area.bottom() + 4));
        p.drawText(QRectF(px(x) - 40, area.bottom() + 4, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(x));
    }
    double ys = 1;
    const QStringList yTicks = yTickTexts(&ys);
    // y starts at the same first multiple that yTickTexts used, so each text stands at its own
    // value.
    double y = std::ceil(yMin / ys) * ys;
    for (const QString &text : yTicks) {
        p.drawLine(QPointF(area.left() - 4, py(y)), QPointF(area.left(), py(y)));
        p.drawText(QRectF(f.yLabel.right(), py(y) - fm.height() / 2.0, area.left() - 6 - f.yLabel.right(),
                          fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, text);
        y += ys;
    }

    // Everything drawn after this is clipped to the area, so the marker line, marks and curve
    // points beyond the axes are cut off at its edge.
    p.setClipRect(area);
    if (std::isfinite(vertical)) {
        p.setPen(QPen(QColor(150, 150, 150), 0, Qt::DotLine));
        p.drawLine(QPointF(px(vertical), area.top()), QPointF(px(vertical), area.bottom()));
    }
    for (const Curve &c : std::as_const(curves)) {
        QPainterPath path;
        bool open = false;
        for (qsizetype i = 0; i < c.x.size() && i < c.y.size(); ++i) {
            // A non-finite point, or one outside the curve's from–to range, breaks the line, so
            // the next drawn point starts a new subpath instead of joining across the gap.
            if (!std::isfinite(c.x[i]) || !std::isfinite(c.y[i]) || c.x[i] < c.from || c.x[i] > c.to) {
                open = false;
                continue;
            }
            // y is clamped to one range height beyond each end, so an extreme value makes no huge
            // coordinate, and the clip hides the excess. With range 0 to 1, a value of 50 is drawn
            // at 2.
            const QPointF pt(px(c.x[i]), py(std::clamp(c.y[i], yMin - (yMax - yMin), yMax + (yMax - yMin))));
            if (open)
                path.lineTo(pt);
            else
                path.moveTo(pt);
            open = true;
        }
        p.setPen(c.pen);
        p.drawPath(path);
    }
    for (const Marks &m : std::as_const(marks)) {
        p.setPen(QPen(m.color, 1.5));
        // Marks are paired by index up to the shorter of the two lists.
        for (qsizetype i = 0; i < m.x.size() && i < m.y.size(); ++i) {
            if (std::isfinite(m.x[i]) && std::isfinite(m.y[i]))
                p.drawEllipse(QPointF(px(m.x[i]), py(m.y[i])), 4, 4);
        }
    }
}

SpectrumWindow::SpectrumWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Spectrum"));
    setWindowTitle(tr("Spectrum"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("spectrumTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    verdict = new QLabel(this);
    verdict->setObjectName(QStringLiteral("spectrumVerdict"));
    verdict->setMargin(3);
    top->addWidget(heading, 1);
    top->addWidget(verdict);
    layout->addLayout(top);
    reasons = new QLabel(this);
    reasons->setObjectName(QStringLiteral("spectrumReasons"));
    reasons->setWordWrap(true);
    reasons->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(reasons);
    auto *plots = new QHBoxLayout;
    muPlot = new SpectrumPlot(tr("μ(E) with the pre- and post-edge fits"), tr("μ(E)"), this);
    normPlot = new SpectrumPlot(tr("Normalised μ(E)"), tr("normalised μ(E)"), this);
    plots->addWidget(muPlot, 1);
    plots->addWidget(normPlot, 1);
    layout->addLayout(plots, 1);
    resize(900, 420);
    fitWindowsToScreen();
    // Starts with no entry shown: empty plots that still carry their axis labels.
    clear();
}

void SpectrumWindow::clear()
{
    // An empty result and title make the heading say no entry was checked, leave the verdict label
    // blank and make both plots show "No spectrum".
    showResult(QualityResult(), QString());
}

void SpectrumWindow::showResult(const QualityResult &result, const QString &title)
{
    shown = result;
    shownTitle = title;
    setWindowTitle(title.isEmpty() ? tr("Spectrum") : tr("Spectrum - %1").arg(title));
    heading->setText(title.isEmpty() ? tr("No entry checked yet") : title);

    const bool anything = !result.energy.isEmpty();
    // The label is grey when the verdict is none of Good, Poor or Bad.
    QString colour = QStringLiteral("background-color: rgb(176, 192, 192);");
    if (result.verdict == QualityVerdict::Good)
        colour = QStringLiteral("background-color: rgb(211, 255, 241);");
    else if (result.verdict == QualityVerdict::Poor)
        colour = QStringLiteral("background-color: rgb(255, 240, 176);");
    else if (result.verdict == QualityVerdict::Bad)
        colour = QStringLiteral("background-color: rgb(255, 192, 192);");
    verdict->setStyleSheet(colour);
    // With neither a title nor data the label stays blank; otherwise the verdict's text shows,
    // even without data.
    verdict->setText(title.isEmpty() && !anything ? QString() : verdictText(result.verdict));
    QStringList lines;
    // The figures line is shown only when E0 is finite; the other figures in it may still show as
    // dashes.
    if (std::isfinite(result.e0)) {
        lines << tr("E0 %1 eV (%2 eV from %3 %4), step %5, noise %6, %7 dropouts, %8 glitches")
                         .arg(fmtFigure(result.e0), fmtFigure(result.e0Shift), result.element, result.edge,
                              fmtFigure(result.step), fmtFigure(result.noise))
                         .arg(result.dropouts)
                         .arg(result.glitches);
    }
    lines << reasonTexts(result.reasons);
    if (!result.path.isEmpty())
        lines << result.path;
    reasons->setText(lines.join(QLatin1Char('\n')));

    // μ with its fits: the pre-edge line up to E0, the post-edge curve from it.
    double lo = 1e300, hi = -1e300;
    for (double v : result.mu) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // 5% of the μ range is added above and below; with constant μ the pad is 1. μ from 0.2 to 1.2
    // gives a range of 0.15 to 1.25. With no finite μ the range stays inverted, and the plot shows
    // "No spectrum".
    const double pad = hi > lo ? (hi - lo) * 0.05 : 1;
    QList<SpectrumPlot::Curve> muCurves;
    QList<SpectrumPlot::Marks> muMarks;
    if (anything) {
        muCurves.append({result.energy, result.mu, QPen(Qt::black, 1.2)});
        // The fits are drawn only when the pre-edge line matches the energies in length. The
        // pre-edge line runs up to 30 eV above E0 and the post-edge curve starts 30 eV below it,
        // so the two overlap around the edge. Without a finite E0, both cover every energy.
        if (result.preLine.size() == result.energy.size()) {
            muCurves.append({result.energy, result.preLine, QPen(QColor(0, 90, 200), 1.2, Qt::DashLine), -1e300,
                             std::isfinite(result.e0) ? result.e0 + 30 : 1e300});
            muCurves.append({result.energy, result.postCurve, QPen(QColor(200, 40, 40), 1.2, Qt::DashLine),
                             std::isfinite(result.e0) ? result.e0 - 30 : -1e300, 1e300});
        }
        SpectrumPlot::Marks glitches{{}, {}, QColor(230, 120, 0)};
        for (int i : result.glitchPoints) {
            // QList::value gives 0 for an index outside the list instead of failing.
            glitches.x.append(result.energy.value(i));
            glitches.y.append(result.mu.value(i));
        }
        SpectrumPlot::Marks drops{{}, {}, QColor(120, 120, 120)};
        for (int i : result.dropoutPoints) {
            drops.x.append(result.energy.value(i));
            drops.y.append(result.mu.value(i));
        }
        muMarks << glitches << drops;
    }
    muPlot->set(muCurves, muMarks, result.e0, lo - pad, hi + pad);

    QList<SpectrumPlot::Curve> normCurves;
    // The normalised plot shows at least -0.1 to 1.3, widened to fit the finite values but never
    // beyond -1 to 3.
    double nlo = -0.1, nhi = 1.3;
    if (anything && result.normalized.size() == result.energy.size()) {
        normCurves.append({result.energy, result.normalized, QPen(Qt::black, 1.2)});
        // A two-point dashed line marks the level 1 from the first energy to the last. The
        // energies are not empty here, because anything is true.
        normCurves.append({{result.energy.constFirst(), result.energy.constLast()}, {1.0, 1.0},
                           QPen(QColor(150, 150, 150), 0, Qt::DashLine)});
        for (double v : result.normalized) {
            if (std::isfinite(v)) {
                nlo = std::min(nlo, v);
                nhi = std::max(nhi, v);
            }
        }
        // A few wild points must not flatten the curve.
        nlo = std::max(nlo, -1.0);
        nhi = std::min(nhi, 3.0);
    }
    // Both plots draw E0 as the dotted vertical line when it is finite.
    normPlot->set(normCurves, {}, result.e0, nlo, nhi);
}
