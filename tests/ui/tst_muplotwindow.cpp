#include "muplotwindow.h"
#include "synthmu.h"

#include <QImage>
#include <QLabel>
#include <QTest>

class tst_SpectrumWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsResult_data();
    void showsResult();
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
    w.showResult(result, QStringLiteral("1: Cu foil"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Spectrum - 1: Cu foil"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("spectrumVerdict"))->text(), verdict);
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

QTEST_MAIN(tst_SpectrumWindow)
#include "tst_muplotwindow.moc"
