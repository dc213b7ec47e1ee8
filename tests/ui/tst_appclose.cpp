#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program offscreen and closes its main window at once: the
// program must end with exit code 0, also while its other windows are open.
class tst_AppClose : public QObject
{
    Q_OBJECT

private slots:
    void closingMainWindowEndsProgram_data()
    {
        QTest::addColumn<QString>("hook");
        QTest::addColumn<QString>("connect");
        QTest::addRow("main window only") << "1" << "0";
        QTest::addRow("log, cut buffer and prompt open") << "windows" << "0";
        // Connecting to a port where nobody listens must not hold the exit up.
        QTest::addRow("connecting") << "windows" << "1";
    }

    void closingMainWindowEndsProgram()
    {
        QFETCH(QString, hook);
        QFETCH(QString, connect);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // The example configuration with the connection switched as the row says.
        const QString cfg = tmp.filePath("test.cfg");
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("INCLUDE " PRAVIX_SOURCE_DIR "/examples/config.cfg\n");
        f.write("INCLUDE " PRAVIX_SOURCE_DIR "/examples/modes.cfg\n");
        f.write("STARS_PORT 1\nCONNECT_TO_STARS " + connect.toLatin1() + "\n");
        f.close();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PRAVIX_CLOSE_AFTER_START", hook);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(PRAVIX_APP_BINARY, {"-c", cfg});
        const bool done = p.waitForFinished(60000);
        if (!done) {
            p.kill();
            p.waitForFinished();
        }
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(done, qPrintable("still running: " + err));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(tst_AppClose)
#include "tst_appclose.moc"
