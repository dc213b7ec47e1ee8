/*
 * Qt Test cases for SpectrumWindow, which shows one quality-check result as a verdict label, a
 * reasons label and two spectrum plots. The results come from analyseSpectrum or checkDataFile run
 * on synthetic spectra from synth::make, so these tests also rely on those checks giving the
 * expected verdicts. Windows are shown and grabbed as images to prove that something was drawn and
 * that the axis labels fit. One case installs a translation catalogue and checks the Japanese
 * wording of verdicts and reasons, while the result's own reasons stay English.
 */
#include "muplotwindow.h"
#include "synthmu.h"
#include "verdicttext.h"

#include <QImage>
#include <QLabel>
#include <QTest>
#include <QRegularExpression>
#include <QTranslator>

namespace {

// A spectrum with glitches and a beam loss: a bad verdict with reasons.
QualityResult glitchyResult()
{
    // Five glitches and a drop in the beam make analyseSpectrum return the bad verdict with
    // reasons, as the "checked spectrum" row of showsResult expects for the same shape.
    synth::Shape glitchy;
    glitchy.glitchAt = {8800, 8900, 9200, 9300, 9400};
    glitchy.dropFrom = 9500;
    glitchy.dropTo = 9600;
    const synth::Spectrum sp = synth::make(glitchy);
    QualityResult r = analyseSpectrum(sp.energy, sp.i0, sp.i1, sp.time, 8979, MeasureMode::Transmission,
                                      QualityThresholds(), QStringLiteral("Cu K"));
    r.path = QStringLiteral("/data/Cu-0001.dat");
    return r;
}

// Some pixel of rect is darker than mid grey: text was drawn there.
bool hasInk(const QImage &image, const QRect &rect)
{
    // Clipping to the image keeps pixel() inside the image when a frame rectangle reaches past its
    // edge.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // A gray level below 128 counts as ink, and the light background never does.
            if (qGray(image.pixel(x, y)) < 128)
                return true;
        }
    }
    return false;
}

bool hasJapanese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Hiragana and katakana (U+3040 to U+30FF) or the main CJK ideograph block; one such
        // character is enough.
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff))
            return true;
    }
    return false;
}

} // namespace

class tst_SpectrumWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsResult_data();
    void showsResult();
    void axisLabelsWhole_data();
    void axisLabelsWhole();
    void verdictsInJapanese_data();
    void verdictsInJapanese();
};

void tst_SpectrumWindow::showsResult_data()
{
    QTest::addColumn<QualityResult>("result");
    QTest::addColumn<QString>("verdict");

    synth::Shape glitchy;
    glitchy.glitchAt = {8800, 8900, 9200, 9300, 9400};
    glitchy.dropFrom = 9500;
    glitchy.dropTo = 9600;
    const synth::Spectrum sp = synth::make(glitchy);
    QualityResult checked = analyseSpectrum(sp.energy, sp.i0, sp.i1, sp.time, 8979, MeasureMode::Transmission,
                                            QualityThresholds(), QStringLiteral("Cu K"));
    checked.path = QStringLiteral("/data/Cu-0001.dat");
    QTest::addRow("checked spectrum") << checked << "bad";
    // A Missing result has reasons but no spectrum, so the window must still show its labels with
    // no data to plot.
    QualityResult missing;
    missing.verdict = QualityVerdict::Missing;
    missing.reasons << QStringLiteral("data file did not appear within 30 s: /data/x.dat");
    QTest::addRow("missing file: nothing to draw") << missing << "missing";
}

void tst_SpectrumWindow::showsResult()
{
    QFETCH(QualityResult, result);
    QFETCH(QString, verdict);
    SpectrumWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The title is "Spectrum - " plus the caption passed in, and clear() below restores the bare
    // title.
    w.showResult(result, QStringLiteral("1: Cu foil"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Spectrum - 1: Cu foil"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("spectrumVerdict"))->text(), verdict);
    // Only the first reason is checked, because the label may hold more than one.
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("spectrumReasons"))->text().contains(result.reasons.constFirst()));
    const QImage image = w.grab().toImage();
    QVERIFY(!image.isNull());
    // Something besides the background was drawn.
    const QRgb first = image.pixel(image.width() / 4, image.height() / 2);
    bool varied = false;
    for (int x = image.width() / 8; x < image.width() / 2 && !varied; ++x) {
        for (int y = image.height() / 3; y < image.height() * 5 / 6 && !varied; y += 3)
            varied = image.pixel(x, y) != first;
    }
    QVERIFY(varied);
    w.clear();
    QCOMPARE(w.windowTitle(), QStringLiteral("Spectrum"));
}

// Both axes carry their labels, whole and apart from the curves and the
// tick labels, at the window's least size and at its usual one; the verdict
// and its reasons stand above the plots.
void tst_SpectrumWindow::axisLabelsWhole_data()
{
    QTest::addColumn<bool>("least");
    QTest::addRow("least size") << true;
    QTest::addRow("usual size") << false;
}

void tst_SpectrumWindow::axisLabelsWhole()
{
    QFETCH(bool, least);
    SpectrumWindow w;
    w.showResult(glitchyResult(), QStringLiteral("1: Cu foil"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The resize may not take effect at once, so QTRY_VERIFY polls until the window reports the
    // least size.
    if (least)
        w.resize(w.minimumSizeHint());
    QTRY_VERIFY(!least || w.size() == w.minimumSizeHint());
    QCOMPARE(w.muSpectrum()->yLabelText(), QStringLiteral("μ(E)"));
    QCOMPARE(w.normSpectrum()->yLabelText(), QStringLiteral("normalised μ(E)"));
    const auto *reasons = w.findChild<QLabel *>(QStringLiteral("spectrumReasons"));
    for (SpectrumPlot *plot : {w.muSpectrum(), w.normSpectrum()}) {
        // frame() gives the rectangles the plot laid out for its title, labels and curve area, in
        // plot coordinates, so they compare directly with plot->rect().
        const SpectrumPlot::Frame f = plot->frame();
        const QRectF inside(plot->rect());
        const QFontMetricsF fm(plot->font());
        QCOMPARE(plot->xLabelText(), QStringLiteral("Energy (eV)"));
        // On failure the message prints the offending rectangle and the plot size.
        for (const QRectF &r : {f.title, f.xLabel, f.yLabel})
            QVERIFY2(inside.contains(r), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                                            .arg(plot->width()).arg(plot->height())));
        QVERIFY(f.xLabel.width() >= fm.horizontalAdvance(plot->xLabelText()));
        QVERIFY(f.xLabel.height() >= fm.height());
        // The y label is turned: its length goes up the plot.
        QVERIFY(f.yLabel.height() >= fm.horizontalAdvance(plot->yLabelText()));
        QVERIFY(f.yLabel.width() >= fm.height());
        QVERIFY(!f.yLabel.intersects(f.area));
        // Below the curves: the energy ticks' numbers, then the label.
        QVERIFY(f.xLabel.top() >= f.area.bottom() + 4 + fm.height());
        const QImage image = plot->grab().toImage();
        // Ink inside the label rectangles shows the text was drawn there, not only laid out.
        QVERIFY(hasInk(image, f.xLabel.toRect()));
        QVERIFY(hasInk(image, f.yLabel.toRect()));
        // The bottom of the reasons label, in window coordinates, must be at or above the top of
        // each plot.
        QVERIFY(reasons->mapTo(&w, QPoint(0, reasons->height())).y() <= plot->mapTo(&w, QPoint(0, 0)).y());
    }
}

// The verdict and every reason the check gives show in Japanese in the
// window, figures and names kept; the check itself words them in English.
void tst_SpectrumWindow::verdictsInJapanese_data()
{
    QTest::addColumn<QualityResult>("result");
    QTest::addColumn<QString>("verdict");

    QTest::addRow("glitches and a beam loss") << glitchyResult() << QStringLiteral("不良");
    // A from and a to that are both negative, with 100 points; the row's name takes this as a scan
    // that ends short of the edge.
    synth::Shape short_;
    short_.from = -300;
    short_.to = -100;
    short_.totalPoints = 100;
    const synth::Spectrum below = synth::make(short_);
    QTest::addRow("scan short of the edge")
            << analyseSpectrum(below.energy, below.i0, below.i1, below.time, 8979, MeasureMode::Transmission,
                               QualityThresholds(), QStringLiteral("Cu K"))
            << QStringLiteral("不良");
    synth::Shape shifted;
    shifted.e0 = 9030;
    shifted.step = 0.05;
    const synth::Spectrum off = synth::make(shifted);
    // Edge moved to 9030 against the expected 8979, with a small step and no edge name; the empty
    // verdict skips the exact comparison, though the verdict must still be Japanese.
    QTest::addRow("edge off and small")
            << analyseSpectrum(off.energy, off.i0, off.i1, off.time, 8979, MeasureMode::Transmission,
                               QualityThresholds(), QString())
            << QString();
    QualitySpec expected;
    // A path that cannot exist gives a result with no data; expected and the columns keep their
    // defaults.
    QTest::addRow("no file") << checkDataFile(QStringLiteral("/nonexistent/Cu-0001.dat"), expected, DataColumns())
                             << QStringLiteral("ファイルなし");
}

void tst_SpectrumWindow::verdictsInJapanese()
{
    QFETCH(QualityResult, result);
    QFETCH(QString, verdict);
    // Every row must give reasons, or the loop below would check nothing.
    QVERIFY(!result.reasons.isEmpty());
    QTranslator catalogue;
    // Loaded from the resources and removed by the scope guard on any return, so a failed check
    // leaves no translator behind.
    QVERIFY(catalogue.load(QStringLiteral(":Pravix_ja_JP")));
    QCoreApplication::installTranslator(&catalogue);
    const auto untranslate = qScopeGuard([&catalogue] { QCoreApplication::removeTranslator(&catalogue); });

    SpectrumWindow w;
    w.showResult(result, QStringLiteral("1: Cu foil"));
    const QString shownVerdict = w.findChild<QLabel *>(QStringLiteral("spectrumVerdict"))->text();
    QVERIFY2(hasJapanese(shownVerdict), qPrintable(shownVerdict));
    if (!verdict.isEmpty())
        QCOMPARE(shownVerdict, verdict);
    const QString shown = w.findChild<QLabel *>(QStringLiteral("spectrumReasons"))->text();
    for (const QString &reason : std::as_const(result.reasons)) {
        // reasonText gives a reason's translated form, and the reasons label must contain exactly
        // that text.
        const QString text = reasonText(reason);
        QVERIFY2(hasJapanese(text), qPrintable(reason));
        QVERIFY2(shown.contains(text), qPrintable(shown));
        // The figures of the English reason are all in the translation.
        static const QRegularExpression figure(QStringLiteral("[0-9][0-9.]*"));
        // Each run of digits and dots in the English reason must appear unchanged in the
        // translation; a reason quoting 30 s must keep 30.
        for (auto it = figure.globalMatch(reason); it.hasNext();) {
            const QString n = it.next().captured();
            QVERIFY2(text.contains(n), qPrintable(QStringLiteral("%1 lost from %2").arg(n, text)));
        }
    }
    // The check's own words stay English.
    QVERIFY(!hasJapanese(result.reasons.join(QLatin1Char(' '))));
}

QTEST_MAIN(tst_SpectrumWindow)
#include "tst_muplotwindow.moc"
