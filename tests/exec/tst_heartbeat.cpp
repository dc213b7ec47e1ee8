/*
 * Tests the run-state publisher's heartbeat end to end, as wire lines seen by another node. Each
 * server test writes key files into a temporary directory and starts a real stars-server with
 * them. It logs in a raw "Watcher" node that subscribes to Orvex with flgon, then connects a
 * StarsClient as Orvex with a RunStatePublisher attached, so exact relayed lines can be compared.
 * Config is global: init and cleanup clear it, and each test sets its keys before startAll, which
 * reads whether to publish. The data-driven test checks how HEARTBEAT_S is parsed, with no server.
 */
#include "config.h"
#include "runstatepublisher.h"
#include "starsclient.h"
#include "starstestutil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

// The run-state publisher's heartbeat, as a watcher sees it through the real server.
class tst_Heartbeat : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void heartbeatCarriesTheRunState();
    void heartbeatSecondsFromConfig_data();
    void heartbeatSecondsFromConfig();
    void quietWithoutPublishing();

private:
    // The server, this program's client logged in as Orvex with the
    // publisher attached, and a raw node "Watcher" that called flgon Orvex.
    void startAll(RunStatePublisher &publisher, StarsClient &stars);

    // Holds the key directory; replaced on every init.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ServerProcess> server;
    // Reused across tests; cleanup aborts its socket so the next login begins unconnected.
    RawNode watcher;

    // The watcher's next line without its LF, or "<nothing>".
    QByteArray next(int ms = 5000)
    {
        // On timeout this returns a readable marker, so a failing QCOMPARE shows "<nothing>"
        // rather than an empty line.
        return watcher.waitLine(ms) ? watcher.takeLine().trimmed() : QByteArray("<nothing>");
    }
};

void tst_Heartbeat::init()
{
    // Skips rather than fails when the server binary is absent, since every server test depends on
    // it.
    if (!QFileInfo(serverBinary()).isExecutable())
        QSKIP(qPrintable(QStringLiteral("stars-server not built at %1").arg(serverBinary())));
    config().clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_Heartbeat::cleanup()
{
    watcher.socket.abort();
    server.reset();
    config().clear();
}

void tst_Heartbeat::startAll(RunStatePublisher &publisher, StarsClient &stars)
{
    const QString keyDir = dir->filePath(QStringLiteral("keys"));
    QVERIFY(QDir().mkpath(keyDir));
    QVERIFY(writeTextFile(keyDir + QStringLiteral("/Orvex.key"), "orvex-key\n"));
    QVERIFY(writeTextFile(keyDir + QStringLiteral("/Watcher.key"), "watcher-key\n"));
    server = std::make_unique<ServerProcess>();
    // The server receives the key directory; each node logs in with the key written into its file.
    QVERIFY2(server->start(keyDir), "stars-server did not start");
    QVERIFY(watcher.login(server->port, "Watcher", {QStringLiteral("watcher-key")}));
    watcher.send("Watcher>System flgon Orvex");
    QVERIFY(watcher.waitLine());
    // Waits for the acknowledgement before Orvex connects, so Orvex's _Connected event cannot come
    // before the subscription.
    QCOMPARE(watcher.takeLine().trimmed(), QByteArray("System>Watcher @flgon Ok:"));

    // Publishing is decided here from config, which is why tests set PUBLISH_RUN_STATE before
    // calling startAll.
    publisher.setPublishing(RunStatePublisher::publishingByConfig());
    publisher.attach(&stars);
    stars.setHost(QStringLiteral("127.0.0.1"));
    stars.setPort(QString::number(server->port));
    stars.setNodeName(QStringLiteral("Orvex"));
    stars.setKeyFile(keyDir + QStringLiteral("/Orvex.key"));
    // The spy exists before connectToStars so a quick login signal is not missed.
    QSignalSpy ready(&stars, &StarsClient::starsIsReady);
    stars.connectToStars();
    QVERIFY2(ready.wait(5000), "login not accepted");
    QCOMPARE(next(), QByteArray("Orvex>Watcher _Connected"));
}

void tst_Heartbeat::heartbeatCarriesTheRunState()
{
    config().set(QStringLiteral("PUBLISH_RUN_STATE"), QStringLiteral("1"), QString());
    config().set(QStringLiteral("HEARTBEAT_S"), QStringLiteral("0.2"), QString());
    RunStatePublisher publisher;
    StarsClient stars;
    startAll(publisher, stars);
    // A failed QVERIFY inside startAll only returns from startAll, so the test must stop itself
    // here.
    if (QTest::currentTestFailed())
        return;
    // The window logs what the client sends: every event but the heartbeat.
    stars.setLogSendingMsg(true);
    QSignalSpy logged(&stars, &StarsClient::log);

    // With a 0.2 s interval and no run yet, each heartbeat reports idle with position 0 of 0.
    QCOMPARE(next(), QByteArray("Orvex>Watcher _Heartbeat idle 0 0"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(next(), QByteArray("Orvex>Watcher _Heartbeat idle 0 0"));
    // One interval apart (a coarse timer may fire up to 5 % early).
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));

    // Index 1 of 3 entries shows on the wire as entry 2 of 3, and the next heartbeat carries the
    // same position.
    publisher.noticedRunStart(3);
    publisher.noticedExecuting(1);
    QCOMPARE(next(), QByteArray("Orvex>Watcher _RunStarted 3 -"));
    QCOMPARE(next(), QByteArray("Orvex>Watcher _EntryStarted 2 3"));
    QCOMPARE(next(), QByteArray("Orvex>Watcher _Heartbeat running 2 3"));
    // After a stop request, finishing reports "stopped", and the heartbeat keeps the last position
    // 2 3.
    publisher.noticedStopRequest();
    publisher.noticedFinished(true);
    QCOMPARE(next(), QByteArray("Orvex>Watcher _RunFinished stopped"));
    QCOMPARE(next(), QByteArray("Orvex>Watcher _Heartbeat stopped 2 3"));
    QStringList lines;
    // Each log signal's first argument is the logged text.
    for (const QList<QVariant> &args : std::as_const(logged))
        lines << args.at(0).toString();
    QVERIFY2(lines.filter(QStringLiteral("_RunStarted 3")).size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(QStringLiteral("_Heartbeat")).isEmpty(), qPrintable(lines.join('\n')));
}

void tst_Heartbeat::heartbeatSecondsFromConfig_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("seconds");

    // A null value leaves the key unset, so the default of 60 seconds applies.
    QTest::addRow("missing") << QString() << 60.0;
    QTest::addRow("whole") << QStringLiteral("30") << 30.0;
    QTest::addRow("fraction") << QStringLiteral(" 0.2 ") << 0.2;
    // Zero, negative and non-numeric values fall back to 60; tiny values are raised to 0.05 and
    // huge ones capped at a day.
    QTest::addRow("zero") << QStringLiteral("0") << 60.0;
    QTest::addRow("negative") << QStringLiteral("-5") << 60.0;
    QTest::addRow("not a number") << QStringLiteral("often") << 60.0;
    QTest::addRow("too small to mean anything") << QStringLiteral("0.0001") << 0.05;
    QTest::addRow("above a day") << QStringLiteral("1e9") << 86400.0;
}

void tst_Heartbeat::heartbeatSecondsFromConfig()
{
    QFETCH(QString, value);
    QFETCH(double, seconds);
    if (!value.isNull())
        config().set(QStringLiteral("HEARTBEAT_S"), value, QString());
    QCOMPARE(RunStatePublisher::heartbeatSecondsByConfig(), seconds);
}

void tst_Heartbeat::quietWithoutPublishing()
{
    // PUBLISH_RUN_STATE stays unset, so publishing is off; 600 ms spans six 0.1 s intervals.
    config().set(QStringLiteral("HEARTBEAT_S"), QStringLiteral("0.1"), QString());
    RunStatePublisher publisher;
    StarsClient stars;
    startAll(publisher, stars);
    if (QTest::currentTestFailed())
        return;
    publisher.noticedRunStart(2);
    publisher.noticedExecuting(0);
    // Waits through several intervals to show that nothing comes: the next
    // line the watcher gets is the client's own event.
    QTest::qWait(600);
    // The watcher's next line being this event shows that no heartbeat or run event was sent
    // before it.
    stars.sendEvent(QString(), QStringLiteral("Marker"));
    QCOMPARE(next(), QByteArray("Orvex>Watcher _Marker"));
}

QTEST_MAIN(tst_Heartbeat)
#include "tst_heartbeat.moc"
