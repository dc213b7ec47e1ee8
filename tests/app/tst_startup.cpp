/*
 * Starts the built program as a child process, offscreen and in a temporary working directory,
 * with an environment variable that closes its window once the event loop runs, then checks how it
 * ended: exit status, exit code and standard error.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program offscreen and checks how start-up ends.
class tst_Startup : public QObject
{
    Q_OBJECT

private:
    struct Run {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString err;
    };

    // Waits up to 60 s; on a timeout the process is killed and the returned Run keeps exitCode -1
    // and CrashExit, which fails every check below.
    Run runApp(const QStringList &args, const QString &xrayPath = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Closes the main window as soon as the event loop runs.
        env.insert("PRAVIX_CLOSE_AFTER_START", "1");
        if (!xrayPath.isEmpty())
            env.insert("PRAVIX_XRAY_RESOURCE", xrayPath);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(PRAVIX_APP_BINARY, args);
        Run r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitCode();
        r.status = p.exitStatus();
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QTemporaryDir tmp;

private slots:
    void missingConfigurationStillStarts()
    {
        // A configuration that cannot be opened is only reported, and start-up still ends with
        // code 0.
        const Run r = runApp({"-c", "no-such.cfg", "-e"});
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("Can't open config file : no-such.cfg"), qPrintable(r.err));
    }

    void exampleConfiguration()
    {
        const Run r = runApp({"-c", PRAVIX_SOURCE_DIR "/examples/config.cfg"});
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
    }

    void unreadableXrayTableIsFatal()
    {
        // Points the X-ray table at a missing file; the expected message and exit code 1 are those
        // of XrayDataBase::load.
        const Run r = runApp({"-e"}, tmp.filePath("missing-table.txt"));
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Cannot open [" + tmp.filePath("missing-table.txt") + "]"), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
