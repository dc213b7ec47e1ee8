/*
 * Starts the built program as a child process in a temporary working directory and checks how
 * start-up ends. The cases are a missing configuration, the example configuration, an unreadable
 * X-ray table, and a termination signal. runApp serves the first three and asks the program to
 * close itself once its window is up. The signal test starts the program itself, waits for its
 * ready message on standard error, and then signals it.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs the real program offscreen and checks how start-up ends.
class tst_Startup : public QObject
{
    Q_OBJECT

private:
    // The defaults describe a run that never finished, so a timed-out run fails every check on
    // status and exit code.
    struct Run {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString err;
    };

    Run runApp(const QStringList &args, const QString &xrayPath = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window open without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Closes the main window as soon as the event loop runs.
        env.insert("PRAVIX_CLOSE_AFTER_START", "1");
        if (!xrayPath.isEmpty())
            env.insert("PRAVIX_XRAY_RESOURCE", xrayPath);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(PRAVIX_APP_BINARY, args);
        Run r;
        // After 60 s the child is killed and the default Run is returned, with empty error text.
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

    // One directory serves every test as working directory and holds the files the tests write.
    QTemporaryDir tmp;

private slots:
    void missingConfigurationStillStarts()
    {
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
        // The path names a file that is never created in the temporary directory.
        const Run r = runApp({"-e"}, tmp.filePath("missing-table.txt"));
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Cannot open [" + tmp.filePath("missing-table.txt") + "]"), qPrintable(r.err));
    }

    // SIGTERM, SIGINT and SIGHUP (a closed terminal) close the main window
    // the way its close button does: the program ends normally, with exit code 0.
    void terminationSignalClosesWindow_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addRow("SIGTERM") << int(SIGTERM);
        QTest::addRow("SIGINT") << int(SIGINT);
        QTest::addRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalClosesWindow()
    {
        QFETCH(int, sig);
        const QString cfg = tmp.filePath("quiet.cfg");
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("CONNECT_TO_STARS 0\n");
        f.close();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Removing the variable keeps an inherited value from closing the window before the signal
        // is sent.
        env.remove("PRAVIX_CLOSE_AFTER_START");
        // Start-up says on its debug channel when the main window is up.
        env.insert("QT_LOGGING_RULES", "pravix.startup.debug=true");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.setReadChannel(QProcess::StandardError);
        p.start(PRAVIX_APP_BINARY, {"-e", "-c", cfg});
        QVERIFY(p.waitForStarted(10000));
        QByteArray err;
        // Collects standard error until the ready message arrives. Thirty seconds of silence, or
        // the child's end, stops the loop, and the check below then fails showing the text
        // collected.
        while (!err.contains("now end the program through its own close path")) {
            if (!p.waitForReadyRead(30000))
                break;
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("now end the program through its own close path"), err.constData());

        // kill from the C library returns 0 when the signal was sent to that process id.
        QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
        const bool done = p.waitForFinished(10000);
        // A child still running after 10 s is killed so that it does not outlive the test; the
        // check below then fails.
        if (!done) {
            p.kill();
            p.waitForFinished();
        }
        err += p.readAllStandardError();
        QVERIFY2(done, "still running after the signal");
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, err.constData());
        QCOMPARE(p.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
