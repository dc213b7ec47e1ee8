/*
 * Checks how QualitySettings::fromConfig reads the shared config, one table row at a time. Each
 * row feeds config lines in, builds the settings and compares every field and the number of
 * reported problems with the row's expected values. The shared config is cleared before and after
 * each row, so no row sees keys left by another.
 */
#include "config.h"
#include "qualitysettings.h"

#include <QDir>
#include <QTest>

// The data check's keys, read in one place: defaults, values, keys in any
// letter case, and values that cannot be used.
class TstQualitySettings : public QObject
{
    Q_OBJECT

private slots:
    void fromConfig_data();
    void fromConfig();
};

void TstQualitySettings::fromConfig_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("wait");
    QTest::addColumn<double>("badStep");
    QTest::addColumn<int>("badDropouts");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<bool>("retakePoor");
    QTest::addColumn<int>("problems");

    // A default-built QualityThresholds supplies the expected step and dropout values for rows
    // that leave those keys unset or unusable.
    const QualityThresholds d;
    QTest::addRow("nothing set: off, defaults") << QStringList() << false << 30.0 << d.badStepTrans
                                                << d.badDropouts << DataColumns().toString() << false << 0;
    QTest::addRow("every kind of key")
            << QStringList{"DATA_DIR /data/beamtime", "QUALITY_WAIT_S 2.5", "QUALITY_MIN_STEP 0.01",
                           "QUALITY_MAX_DROPOUTS 12", "DATA_COLUMNS \"energy=1 i0=2 i1=3\"", "RETAKE_POOR 1"}
            << true << 2.5 << 0.01 << 12 << QStringLiteral("energy=1 i0=2 i1=3") << true << 0;
    // Only three keys are set, so the wait stays 30 s and the dropouts and columns keep their
    // defaults; enabled is true because data_dir is set.
    QTest::addRow("keys in any letter case")
            << QStringList{"data_dir /data", "Quality_Min_Step 0.02", "retake_poor 1"}
            << true << 30.0 << 0.02 << d.badDropouts << DataColumns().toString() << true << 0;
    // The expected problem count is 4. Every field other than enabled falls back to its default,
    // and retakePoor stays false.
    QTest::addRow("values that cannot be used keep the defaults")
            << QStringList{"DATA_DIR /data", "QUALITY_WAIT_S soon", "QUALITY_MIN_STEP -1", "QUALITY_MAX_DROPOUTS 2.5",
                           "DATA_COLUMNS i0=2", "RETAKE_POOR yes"}
            << true << 30.0 << d.badStepTrans << d.badDropouts << DataColumns().toString() << false << 4;
}

void TstQualitySettings::fromConfig()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, enabled);
    QFETCH(double, wait);
    QFETCH(double, badStep);
    QFETCH(int, badDropouts);
    QFETCH(QString, columns);
    QFETCH(bool, retakePoor);
    QFETCH(int, problems);

    // config() is global state: clearing it first drops keys left by an earlier row or test.
    config().clear();
    config().readLines(lines);
    const QualitySettings s = QualitySettings::fromConfig();
    QCOMPARE(s.enabled(), enabled);
    // dataDir is checked only when enabled, and only for being absolute, never for equality with
    // the path that was typed.
    if (enabled)
        QVERIFY2(QDir::isAbsolutePath(s.dataDir), qPrintable(s.dataDir));
    QCOMPARE(s.waitSeconds, wait);
    QCOMPARE(s.thresholds.badStepTrans, badStep);
    QCOMPARE(s.thresholds.badDropouts, badDropouts);
    QCOMPARE(s.columns.toString(), columns);
    QCOMPARE(s.retakePoor, retakePoor);
    QCOMPARE(s.problems.size(), problems);
    config().clear();
}

QTEST_GUILESS_MAIN(TstQualitySettings)
#include "tst_qualitysettings.moc"
