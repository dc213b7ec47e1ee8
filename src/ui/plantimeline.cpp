/*
 * Draws a run plan as a horizontal time bar with one segment per entry, spanning its start and end
 * and split into coloured stages. Prompt markers with elided labels sit above the bar, and a clock
 * axis sits below it, with lines for when the operator leaves and for now. xOf maps times linearly
 * from the plan's start and end onto the width less a 12-pixel margin on each side; painting and
 * tool tips both use it, so they agree on positions. The setters only store their value and
 * schedule a repaint. Tool tips are computed from the pointer position when Qt asks for one.
 */
#include "plantimeline.h"

#include "planmodel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

PlanTimeline::PlanTimeline(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent fills its whole rectangle first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tool tips arrive as QEvent::ToolTip, which needs no mouse tracking.
    setMouseTracking(false);
}

void PlanTimeline::setPlan(const RunPlan &p)
{
    plan = p;
    update();
}

void PlanTimeline::setNight(const NightView &night)
{
    nightView = night;
    update();
}

void PlanTimeline::setNow(const QDateTime &now)
{
    nowTime = now;
    update();
}

QSize PlanTimeline::sizeHint() const
{
    return QSize(1200, axisTop + 40);
}

QSize PlanTimeline::minimumSizeHint() const
{
    return QSize(300, axisTop + 40);
}

int PlanTimeline::left() const
{
    return 12;
}

int PlanTimeline::right() const
{
    return width() - 12;
}

double PlanTimeline::xOf(const QDateTime &t) const
{
    // Spans are at least 1 ms, so a plan whose start equals its end still divides safely. For
    // example, with a width of 1212 and a span of one hour, a time 30 minutes in maps to 12 + 1188
    // × 0.5 = 606.
    const double span = std::max<qint64>(1, plan.start.msecsTo(plan.end));
    return left() + (right() - left()) * (plan.start.msecsTo(t) / span);
}

namespace {

// A step between clock ticks, in seconds, that leaves room for a label.
qint64 tickStep(double secondsPerPixel)
{
    // This picks the smallest step whose ticks fall at least 90 pixels apart. For example, 2 hours
    // over 1188 pixels is about 6.06 s per pixel: 300 s gives about 49.5 px, and 600 s gives about
    // 99 px, so the step is 600.
    static const qint64 steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200,
                                   10800, 21600, 43200, 86400};
    for (qint64 s : steps) {
        if (s / secondsPerPixel >= 90)
            return s;
    }
    // When even a day is too dense, ticks fall a week apart.
    return 86400 * 7;
}

} // namespace

void PlanTimeline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setRenderHint(QPainter::Antialiasing, false);
    if (plan.entries.isEmpty() || !plan.start.isValid()) {
        p.setPen(palette().text().color());
        p.drawText(rect(), Qt::AlignCenter, tr("Nothing to run."));
        return;
    }

    // Bars: each entry split by its stages in the executor's order.
    for (int i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries.at(i);
        const double x0 = xOf(e.start);
        const double x1 = xOf(e.end);
        const StageDurations &d = e.durations;
        const double total = d.total();
        // Each stage's width is its share of the stage total times the entry's span on screen, so
        // the parts exactly fill x0 to x1. The prompt part takes the wait colour on the night's
        // first waiting entry.
        const struct {
            double seconds;
            QColor color;
        } parts[] = {{d.prompts, i == nightView.firstWaitIndex ? waitColor() : promptColor()}, {d.moves, moveColor()}, {d.overhead, overheadColor()},
                     {d.dark, darkColor()}, {d.scan, scanColor()}};
        double x = x0;
        for (const auto &part : parts) {
            // A zero total would divide by zero, and empty parts would draw nothing.
            if (total <= 0 || part.seconds <= 0)
                continue;
            const double w = (x1 - x0) * part.seconds / total;
            p.fillRect(QRectF(x, barTop, w, barHeight), part.color);
            x += w;
        }
        // Entry borders, and its number where there is room.
        p.setPen(QColor(40, 40, 40));
        p.drawLine(QPointF(x0, barTop), QPointF(x0, barTop + barHeight));
        const QString number = QString::number(e.position + 1);
        // The number is drawn only with at least 6 pixels to spare.
        if (x1 - x0 > p.fontMetrics().horizontalAdvance(number) + 6)
            p.drawText(QRectF(x0, barTop, x1 - x0, barHeight), Qt::AlignCenter, number);
    }
    p.setPen(QColor(40, 40, 40));
    p.drawRect(QRectF(left(), barTop, right() - left(), barHeight));

    // Prompt markers with what the operator must do; labels go in three
    // rows and are cut where the next label in the row begins.
    double rowEnd[labelRows] = {-1e9, -1e9, -1e9};
    const QFontMetrics fm = p.fontMetrics();
    int row = 0;
    for (const PlannedEntry &e : std::as_const(plan.entries)) {
        if (e.prompts.isEmpty())
            continue;
        const double x = xOf(e.start);
        QPainterPath triangle;
        triangle.moveTo(x - 6, barTop - 10);
        triangle.lineTo(x + 6, barTop - 10);
        triangle.lineTo(x, barTop);
        triangle.closeSubpath();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(triangle, promptColor().darker(130));
        p.setRenderHint(QPainter::Antialiasing, false);

        QStringList actions;
        for (const PlannedPrompt &pr : e.prompts)
            actions << pr.action;
        const QString label = tr("%1: %2").arg(e.position + 1).arg(actions.join(QStringLiteral(" / ")));
        // The first row that is free here.
        int r = -1;
        for (int k = 0; k < labelRows; ++k) {
            // The search starts at the row after the one last used, so labels rotate through the
            // rows. A row is free once its last label ended left of this marker.
            const int candidate = (row + k) % labelRows;
            if (rowEnd[candidate] < x) {
                r = candidate;
                break;
            }
        }
        if (r < 0)
            continue;   // no room: the tool tip still tells
        row = (r + 1) % labelRows;
        const int y = markerTop + r * labelHeight;
        // Labels get at least 40 pixels even near the right edge, and at most 420.
        const double room = std::max(40.0, right() - x);
        const QString shown = fm.elidedText(label, Qt::ElideRight, int(std::min(room, 420.0)));
        p.setPen(QColor(120, 80, 0));
        p.drawLine(QPointF(x, y + labelHeight - 2), QPointF(x, barTop - 10));
        p.setPen(palette().text().color());
        p.drawText(QPointF(x + 3, y + fm.ascent()), shown);
        // An 8-pixel gap is kept before the next label in this row.
        rowEnd[r] = x + fm.horizontalAdvance(shown) + 8;
    }

    // The operator leaves: a dashed red line, labelled under the bar.
    if (nightView.active && nightView.leaveAt.isValid() && nightView.leaveAt >= plan.start
        && nightView.leaveAt <= plan.end) {
        const double x = xOf(nightView.leaveAt);
        p.setPen(QPen(waitColor(), 2, Qt::DashLine));
        p.drawLine(QPointF(x, markerTop), QPointF(x, barTop + barHeight));
        p.setPen(waitColor().darker(130));
        p.drawText(QPointF(x + 3, barTop + barHeight - 4),
                   tr("leaves %1").arg(nightView.leaveAt.toString(QStringLiteral("hh:mm"))));
    }

    // Clock axis.
    p.setPen(palette().text().color());
    p.drawLine(left(), axisTop, right(), axisTop);
    const double total = std::max<qint64>(1, plan.start.msecsTo(plan.end)) / 1000.0;
    const qint64 step = tickStep(total / std::max(1, right() - left()));
    const QString format = step >= 60 ? QStringLiteral("hh:mm") : QStringLiteral("hh:mm:ss");
    // Ticks on round clock times.
    const qint64 startSecs = plan.start.toSecsSinceEpoch() + plan.start.offsetFromUtc();
    // Ticks are rounded up in local wall-clock seconds and then shifted back to epoch seconds, so
    // they fall on round local times. For example, with a 600 s step, a start at 14:03:20 gives a
    // first tick at 14:10:00.
    qint64 first = (startSecs / step + 1) * step - plan.start.offsetFromUtc();
    for (qint64 s = first; s <= plan.end.toSecsSinceEpoch(); s += step) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(s);
        const double x = xOf(t);
        p.drawLine(QPointF(x, axisTop), QPointF(x, axisTop + 5));
        const QString text = t.toString(format);
        const double w = fm.horizontalAdvance(text);
        // Labels are clamped so those near either end stay inside the widget.
        p.drawText(QPointF(std::clamp(x - w / 2, 0.0, width() - w), axisTop + 6 + fm.ascent()), text);
    }
    const QString ends = tr("Start %1, end %2 (%3)")
                                 .arg(plan.start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                      plan.end.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                      PlanModel::durationText(plan.totalSeconds));
    // This line is drawn one text line below the tick labels.
    p.drawText(QPointF(left(), axisTop + 8 + fm.height() + fm.ascent()), ends);

    // Now.
    if (nowTime.isValid() && nowTime >= plan.start && nowTime <= plan.end) {
        const double x = xOf(nowTime);
        p.setPen(QPen(nowColor(), 2));
        p.drawLine(QPointF(x, markerTop), QPointF(x, axisTop));
    }
}

QString PlanTimeline::toolTipAt(const QPoint &pos) const
{
    // Nothing below the axis line has a tool tip.
    if (pos.y() > axisTop)
        return {};
    for (const PlannedEntry &e : std::as_const(plan.entries)) {
        const double x0 = xOf(e.start);
        const double x1 = xOf(e.end);
        // The hit zone matches the marker triangle, 6 pixels on each side of the entry's start,
        // above the bar. The first entry that matches in either test wins.
        if (pos.y() < barTop && !e.prompts.isEmpty() && std::abs(pos.x() - x0) <= 6) {
            QStringList texts;
            for (const PlannedPrompt &p : e.prompts)
                texts << p.text;
            return tr("Entry %1 at %2:\n%3")
                    .arg(e.position + 1)
                    .arg(e.start.toString(QStringLiteral("hh:mm:ss")), texts.join(QStringLiteral("\n\n")));
        }
        // A zero-width entry still gets a 1-pixel zone that can be hovered.
        if (pos.y() >= barTop && pos.x() >= x0 && pos.x() <= std::max(x1, x0 + 1)) {
            return tr("Entry %1 %2, %3 to %4")
                    .arg(e.position + 1)
                    .arg(e.elementEdge, e.start.toString(QStringLiteral("hh:mm:ss")),
                         e.end.toString(QStringLiteral("hh:mm:ss")));
        }
    }
    return {};
}

bool PlanTimeline::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // The event is always consumed; with no text, any open tool tip is hidden.
        return true;
    }
    return QWidget::event(event);
}
