/*
 * Runs the app's --watch mode as a child process against a harness server, with a fake node
 * process that the tests feed events to, kill, or freeze with SIGSTOP. It then checks the
 * watcher's exit code and output. Each test builds a Bench and calls startServer, optionally
 * startFake, then startWatch. It reads results through waitFor and exitCode, which both append the
 * watcher's standard output to Bench::out. The Bench destructor ends whatever processes are still
 * running, so a QVERIFY that returns early leaves no children behind.
 */
#include "toolharness.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using harness::Server;

// pravix --watch as a child process against the real server, following a
// fake Pravix node ("Orvex") that a test drives, stops and kills.
class tst_Watch : public QObject
{
    Q_OBJECT

private:
    // Per-test state: the server, the fake node (empty in tests that start none), the watcher, all
    // watcher stdout read so far, and the configuration path. The destructor body runs before any
    // member is destroyed, so both processes are ended while the server still exists.
    struct Bench {
        Server server;
        std::unique_ptr<QProcess> fake;
        QProcess watch;
        QByteArray out;
        QString config;

        ~Bench()
        {
            // A fake left stopped by goneWithoutHeartbeat is resumed with SIGCONT before it is
            // killed. The 5 s waits bound the teardown so that a stuck child cannot hang the test.
            if (fake && fake->state() != QProcess::NotRunning) {
                ::kill(pid_t(fake->processId()), SIGCONT);
                fake->kill();
                fake->waitForFinished(5000);
            }
            if (watch.state() != QProcess::NotRunning) {
                watch.kill();
                watch.waitForFinished(5000);
            }
        }
    };

    // The server with the keys of Orvex and Watcher, and a configuration
    // naming it with the heartbeat interval and the extra lines.
    static bool startServer(Bench &b, const QString &heartbeat, const QByteArray &extra = {})
    {
        // Orvex is the fake's login and Watcher the watcher's. The || chain stops at the first
        // failure, so start() is not tried when a key cannot be added.
        if (!b.server.addKeys(QStringLiteral("Orvex"), "orvex-key\n")
                || !b.server.addKeys(QStringLiteral("Watcher"), "watcher-key\n") || !b.server.start())
            return false;
        b.config = b.server.keys.filePath(QStringLiteral("watch.cfg"));
        // heartbeat is written as given after HEARTBEAT_S, e.g. "0.2". extra comes last, as whole
        // lines each ending in a newline, as in notOnServer.
        return harness::writeFile(b.config, "STARS_IP 127.0.0.1\nSTARS_PORT " + QByteArray::number(b.server.port)
                                                    + "\nNAME_ON_STARS Orvex\nHEARTBEAT_S " + heartbeat.toLatin1()
                                                    + '\n' + extra);
    }

    // A node's key file is NODE.key in the server's keys directory, e.g. Watcher.key.
    static QString keyFile(Bench &b, const QString &node)
    {
        return b.server.keys.filePath(node + QStringLiteral(".key"));
    }

    // The fake Pravix, logged in, with heartbeats every so many seconds.
    static bool startFake(Bench &b, const QString &heartbeat)
    {
        // A new QProcess on each call. Its stderr is forwarded to the test's own, while stdout
        // stays readable for the handshake below.
        b.fake = std::make_unique<QProcess>();
        b.fake->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Arguments are the server port, node name, key file and heartbeat interval in seconds.
        // runEnds and silentPravix pass 0, and silentPravix then expects no heartbeat at all.
        b.fake->start(QStringLiteral(PRAVIX_FAKE_BINARY),
                      {QString::number(b.server.port), QStringLiteral("Orvex"), keyFile(b, QStringLiteral("Orvex")),
                       heartbeat});
        QByteArray line;
        // The fake prints "ready" once logged in. Waiting for that line puts the watcher's start
        // after the login; without a logged-in node the watcher reports it absent, as notOnServer
        // shows.
        return b.fake->waitForStarted(5000)
                && harness::readLineFrom(*b.fake, line, 10000, [&b](int ms) { return b.fake->waitForReadyRead(ms); })
                && line == "ready";
    }

    static void startWatch(Bench &b, const QStringList &args)
    {
        // Separate channels keep events on stdout for Bench::out, while stderr stays apart for
        // badArguments to read after exit.
        b.watch.setProcessChannelMode(QProcess::SeparateChannels);
        // --watch comes first and -c with the config file last, so the test's arguments sit
        // between them. start() does not wait for the process to come up.
        b.watch.start(QStringLiteral(PRAVIX_APP_BINARY),
                      QStringList{QStringLiteral("--watch")} + args + QStringList{QStringLiteral("-c"), b.config});
    }

    static QStringList ownNode(Bench &b)
    {
        // Logs the watcher in as Watcher with its own key file, given on the command line.
        return {QStringLiteral("--node"), QStringLiteral("Watcher"), QStringLiteral("--key"),
                keyFile(b, QStringLiteral("Watcher"))};
    }

    // Reads the watcher's output until it holds text; false when it ends first or after ms.
    static bool waitFor(Bench &b, const QByteArray &text, int ms = 20000)
    {
        // Waits in slices of at most 100 ms and at least 1 ms. An exited watcher or an expired
        // deadline is therefore noticed soon, e.g. 40 ms left gives a 40 ms wait and 0 left gives
        // 1 ms.
        QDeadlineTimer deadline(ms);
        while (!b.out.contains(text)) {
            // The loop condition is checked first, so text already in out counts even after the
            // watcher has exited.
            if (b.watch.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            b.watch.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
            // Only stdout is collected here; stderr is left in the process for later reading.
            b.out += b.watch.readAllStandardOutput();
        }
        return true;
    }

    static int exitCode(Bench &b, int ms = 20000)
    {
        // Returns -1 for a timeout and also for a crash or kill, so neither can pass for the codes
        // 0 to 3 that the tests expect.
        if (!b.watch.waitForFinished(ms))
            return -1;
        // The last stdout is appended so that checks on out see everything the watcher printed.
        b.out += b.watch.readAllStandardOutput();
        return b.watch.exitStatus() == QProcess::NormalExit ? b.watch.exitCode() : -1;
    }

    static void send(Bench &b, const QByteArray &events)
    {
        // Each line written to the fake's stdin is expected to come out of the watcher as one
        // event. Waiting for the write keeps the data from sitting in QProcess's buffer while the
        // test blocks in exitCode.
        b.fake->write(events);
        b.fake->waitForBytesWritten(5000);
    }

private slots:
    void runEnds_data();
    void runEnds();
    void silentPravix();
    void goneWhenKilled();
    void goneWithoutHeartbeat();
    void notOnServer();
    void badArguments_data();
    void badArguments();
};

void tst_Watch::runEnds_data()
{
    // The last line of a run and the exit code it must lead to: 0 only for RunFinished ok, 1 for
    // stopped or error.
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<int>("code");

    QTest::addRow("finished") << QByteArray("RunFinished ok") << 0;
    QTest::addRow("stopped") << QByteArray("RunFinished stopped") << 1;
    QTest::addRow("error") << QByteArray("RunFinished error EvErrStartXAFSMeas: no beam") << 1;
}

void tst_Watch::runEnds()
{
    QFETCH(QByteArray, last);
    QFETCH(int, code);
    Bench b;
    // With a 60 s interval, a heartbeat timeout takes three minutes, far beyond the 20 s exitCode
    // waits. The fake sends no heartbeats.
    QVERIFY2(startServer(b, QStringLiteral("60")), "stars-server did not start");
    QVERIFY2(startFake(b, QStringLiteral("0")), "the fake Pravix did not log in");
    startWatch(b, ownNode(b));
    // The events are sent only after the watcher's banner shows it follows the node. On failure,
    // the output so far becomes the message.
    QVERIFY2(waitFor(b, "watching Orvex as Watcher"), b.out.constData());

    // A whole run in one write, one event per line, ending with the row's RunFinished line, after
    // which the watcher exits on its own.
    send(b, "RunStarted 2 2026-12-17T05:00:00+09:00\nEntryStarted 1 2\nPromptWaiting 1 ChangeICGases\n"
            "EntryStarted 2 2\n" + last + '\n');
    QCOMPARE(exitCode(b), code);
    // Every event on a line of its own, after a time stamp, in order.
    const QStringList expected = {QStringLiteral("RunStarted 2 2026-12-17T05:00:00+09:00"), QStringLiteral("EntryStarted 1 2"),
                                  QStringLiteral("PromptWaiting 1 ChangeICGases"), QStringLiteral("EntryStarted 2 2"),
                                  QString::fromLatin1(last)};
    QStringList events;
    // A stamped line is a date and time to the millisecond, a blank, then the event. The banner is
    // stamped too and is dropped by the startsWith check below.
    const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    // Unstamped lines, such as the empty piece after the final newline, don't match and are
    // skipped.
    for (const QByteArray &line : b.out.split('\n')) {
        const QRegularExpressionMatch m = stamped.match(QString::fromUtf8(line));
        if (m.hasMatch() && !m.captured(1).startsWith(QLatin1String("watching ")))
            events << m.captured(1);
    }
    QCOMPARE(events, expected);
}

void tst_Watch::silentPravix()
{
    // A Pravix that does not publish sends no heartbeat: the watcher says so.
    Bench b;
    // A 0.2 s interval; the message below quotes 0.6 s, three intervals.
    QVERIFY2(startServer(b, QStringLiteral("0.2")), "stars-server did not start");
    QVERIFY2(startFake(b, QStringLiteral("0")), "the fake Pravix did not log in");
    startWatch(b, ownNode(b));
    QVERIFY2(waitFor(b, "watching Orvex as Watcher"), b.out.constData());
    // A terminal escape in an event reaches the output as plain text.
    send(b, "EntryStarted \x1b[2J1 2\n");
    // 3 is the exit code for a node found gone, as in goneWhenKilled, goneWithoutHeartbeat and
    // notOnServer.
    QCOMPARE(exitCode(b), 3);
    QVERIFY2(b.out.contains(" EntryStarted ?[2J1 2\n"), b.out.constData());
    QVERIFY2(b.out.contains("no heartbeat from Orvex in 0.6 s: it is gone, or it does not publish"), b.out.constData());
}

void tst_Watch::goneWhenKilled()
{
    Bench b;
    QVERIFY2(startServer(b, QStringLiteral("1")), "stars-server did not start");
    QVERIFY2(startFake(b, QStringLiteral("1")), "the fake Pravix did not log in");
    startWatch(b, ownNode(b));
    // The kill comes only after the watcher has seen a heartbeat, so it is surely following a live
    // node.
    QVERIFY2(waitFor(b, "Heartbeat running 1 2"), b.out.constData());

    QElapsedTimer clock;
    clock.start();
    // kill() sends SIGKILL, so the fake cannot log out itself; the watcher reports that the node
    // left the server.
    b.fake->kill();
    QCOMPARE(exitCode(b), 3);
    qInfo("kill -9 to the watcher's end: %lld ms", clock.elapsed());
    // 3000 ms is three 1 s heartbeat intervals, the bound the watcher must beat.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms, more than three heartbeats").arg(clock.elapsed())));
    QVERIFY2(b.out.contains("Orvex left the STARS server"), b.out.constData());
}

void tst_Watch::goneWithoutHeartbeat()
{
    // A Pravix that hangs keeps its connection but sends nothing more.
    Bench b;
    QVERIFY2(startServer(b, QStringLiteral("0.2")), "stars-server did not start");
    QVERIFY2(startFake(b, QStringLiteral("0.2")), "the fake Pravix did not log in");
    startWatch(b, ownNode(b));
    QVERIFY2(waitFor(b, "Heartbeat running 1 2"), b.out.constData());
    QElapsedTimer clock;
    clock.start();
    // SIGSTOP freezes the fake: its connection stays open but no more heartbeats come. The Bench
    // destructor resumes and kills it.
    QCOMPARE(::kill(pid_t(b.fake->processId()), SIGSTOP), 0);
    QCOMPARE(exitCode(b), 3);
    QVERIFY2(b.out.contains("no heartbeat from Orvex for 0.6 s: it is gone"), b.out.constData());
    // Three intervals after the last heartbeat, which came at most one interval before the stop.
    QVERIFY2(clock.elapsed() >= 350, qPrintable(QString::number(clock.elapsed())));
}

void tst_Watch::notOnServer()
{
    Bench b;
    // WATCH_NODE and WATCH_KEY in the configuration take the place of --node and --key. No fake is
    // started, so Orvex is not logged in.
    QVERIFY2(startServer(b, QStringLiteral("60"), "WATCH_NODE Watcher\nWATCH_KEY " + keyFile(b, QStringLiteral("Watcher")).toUtf8()
                                                           + '\n'),
             "stars-server did not start");
    // Node and key from the configuration.
    startWatch(b, {});
    QCOMPARE(exitCode(b), 3);
    QVERIFY2(b.out.contains("Orvex is not on the STARS server"), b.out.constData());
}

void tst_Watch::badArguments_data()
{
    // Each row's message must appear on stderr after the "pravix: " prefix, with exit code 2.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");

    QTest::addRow("no node or key") << QStringList() << QByteArray("--watch needs --node NAME and --key FILE");
    QTest::addRow("no key") << QStringList{QStringLiteral("--node"), QStringLiteral("Watcher")}
                            << QByteArray("--watch needs --node NAME and --key FILE");
    QTest::addRow("key file missing") << QStringList{QStringLiteral("--node"), QStringLiteral("Watcher"),
                                                     QStringLiteral("--key"), QStringLiteral("/nonexistent/w.key")}
                                      << QByteArray("no key in the key file [/nonexistent/w.key]");
    // In badArguments, ORVEX becomes the path of Orvex's key file, so the server refuses that key
    // for Watcher. The message includes the server's reply.
    QTest::addRow("wrong key") << QStringList{QStringLiteral("--node"), QStringLiteral("Watcher"), QStringLiteral("--key"),
                                              QStringLiteral("ORVEX")}
                               << QByteArray("login as Watcher refused: System>Watcher Er: Bad key.");
    // Even with Orvex's own key, the watcher may not log in as the node it follows.
    QTest::addRow("Pravix's own node") << QStringList{QStringLiteral("--node"), QStringLiteral("Orvex"),
                                                      QStringLiteral("--key"), QStringLiteral("ORVEX")}
                                       << QByteArray("must differ from Pravix's node");
    QTest::addRow("unknown option") << QStringList{QStringLiteral("--follow"), QStringLiteral("Orvex")}
                                    << QByteArray("unknown option --follow");
    QTest::addRow("bad node name") << QStringList{QStringLiteral("--node"), QStringLiteral("a>b"), QStringLiteral("--key"),
                                                  QStringLiteral("ORVEX")}
                                   << QByteArray("bad node name [a>b]");
}

void tst_Watch::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    Bench b;
    // A running server, so rows that pass the argument checks reach a real login.
    QVERIFY2(startServer(b, QStringLiteral("60")), "stars-server did not start");
    // Every ORVEX argument is replaced by the path of Orvex's key file, a file that exists but
    // holds another node's key.
    args.replaceInStrings(QStringLiteral("ORVEX"), keyFile(b, QStringLiteral("Orvex")));
    startWatch(b, args);
    // 2 marks usage and login errors, apart from 3 for a node gone and 0 or 1 for run results.
    QCOMPARE(exitCode(b), 2);
    // waitFor and exitCode read only stdout, so stderr is still all there after exit.
    const QByteArray err = b.watch.readAllStandardError();
    QVERIFY2(err.contains("pravix: ") && err.contains(message), err.constData());
}

QTEST_GUILESS_MAIN(tst_Watch)
#include "tst_watch.moc"
