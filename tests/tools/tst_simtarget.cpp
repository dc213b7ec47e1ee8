#include "toolharness.h"

#include <QElapsedTimer>
#include <QTest>

using harness::Node;
using harness::Server;
using harness::Sim;

// Scripts are lists of lines: "> cmd" is sent to Zoltrec.remote, "plain> cmd"
// to plain Zoltrec; "@..." is the next expected answer from Zoltrec.remote,
// "plain@..." one from plain Zoltrec, "_..." the next expected event.
class tst_SimTarget : public QObject
{
    Q_OBJECT

private:
    // A server with Orvex logged in and subscribed to Zoltrec, and the simulator running.
    struct Bench {
        Server server;
        Node orvex;
        Sim sim;
        QString simKeys;
    };

    bool setUp(Bench &b, const QStringList &simArgs)
    {
        b.simKeys = b.server.keys.filePath(QStringLiteral("Zoltrec.key"));
        if (!b.server.addKeys(QStringLiteral("Zoltrec"), "zk0\nzk1\nzk2\n")
                || !b.server.addKeys(QStringLiteral("Orvex"), "ok0\nok1\nok2\n")
                || !b.server.start({QStringLiteral("--challenge"), QStringLiteral("7")}))
            return false;
        if (b.orvex.login(b.server.port, "Orvex", "ok1") != "System>Orvex Ok:")
            return false;
        b.orvex.send("Orvex>System flgon Zoltrec\n");
        if (b.orvex.next() != "System>Orvex @flgon Ok:")
            return false;
        return b.sim.start(b.server.port, b.simKeys, simArgs) && b.orvex.next() == "Zoltrec>Orvex _Connected";
    }

    static QByteArray expand(const QByteArray &item)
    {
        if (item.startsWith("> "))
            return "Orvex>Zoltrec.remote " + item.mid(2);
        if (item.startsWith("plain> "))
            return "Orvex>Zoltrec " + item.mid(7);
        if (item.startsWith('@'))
            return "Zoltrec.remote>Orvex " + item;
        if (item.startsWith("plain@"))
            return "Zoltrec>Orvex " + item.mid(5);
        return "Zoltrec>Orvex " + item;
    }

    // Sends each command only after every line expected before it has come.
    static void runScript(Node &orvex, const QByteArrayList &script)
    {
        for (const QByteArray &item : script) {
            if (item.startsWith("> ") || item.startsWith("plain> ")) {
                orvex.send(expand(item) + '\n');
                continue;
            }
            const QByteArray got = orvex.next();
            QVERIFY2(got == expand(item), qPrintable(QStringLiteral("expected [%1], got [%2]")
                                                             .arg(QString::fromUtf8(expand(item)), QString::fromUtf8(got))));
        }
    }

private slots:
    void commands_data();
    void commands();
    void badArguments_data();
    void badArguments();
    void faults_data();
    void faults();
    void durationFollowsBlockTimes_data();
    void durationFollowsBlockTimes();
    void transcript();
    void reconnectsAfterServerRestart();
};

void tst_SimTarget::commands_data()
{
    QTest::addColumn<QByteArrayList>("script");

    QTest::addRow("remote on and edge") << QByteArrayList{
            "> RemoteOn", "@RemoteOn Ok:", "> SelectAtom 29", "@SelectAtom Ok:", "> SelectEdge 3", "@SelectEdge Ok:"};
    QTest::addRow("block count XAFS by default") << QByteArrayList{"> GetBlockNum", "@GetBlockNum 4"};
    QTest::addRow("block counts per type") << QByteArrayList{
            "> SelectXafsMeasType 3", "@SelectXafsMeasType Ok:", "> GetBlockNum", "@GetBlockNum 3",
            "> SelectXafsMeasType 2", "@SelectXafsMeasType Ok:", "> GetBlockNum", "@GetBlockNum 4",
            "> SelectXafsMeasType 0", "@SelectXafsMeasType Ok:", "> GetBlockNum", "@GetBlockNum 4"};
    QTest::addRow("monochromator move") << QByteArrayList{
            "> SetCurrentEnergy 8.9", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1", "_EvMovingCurTh 0"};
    QTest::addRow("sample changer move") << QByteArrayList{
            "> MoveSHolderTo A 12", "@MoveSHolderTo Ok:", "_EvChangerMoving 1", "_EvChangerMoving 0"};
    QTest::addRow("dark measurement") << QByteArrayList{
            "> SetMeasDarkTime 10", "@SetMeasDarkTime Ok:", "> MeasDark", "@MeasDark Ok:", "_EvEndDarkMeas",
            "> SetMeasDarkMode 1", "@SetMeasDarkMode Ok:"};
    QTest::addRow("step scan") << QByteArrayList{
            "> SetXafsMode 0", "@SetXafsMode Ok:", "> SelectXafsMeasMode 2", "@SelectXafsMeasMode Ok:",
            "> SetMeasTime 0 2", "@SetMeasTime Ok:", "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas"};
    QTest::addRow("quick scan") << QByteArrayList{
            "> SetXafsMode 1", "@SetXafsMode Ok:", "> Start", "@Start Ok:", "_EvStartQMeas", "_EvEndQMeas"};
    QTest::addRow("user blocks") << QByteArrayList{
            "> SetBlockUnit 0", "@SetBlockUnit Ok:", "> SetBlockNum 2", "@SetBlockNum Ok:",
            "> SetBlock 0 8800 8950 0 2 100", "@SetBlock Ok:", "> SetBlock 1 8950 9050 0 4 1e+06", "@SetBlock Ok:",
            "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas"};
    QTest::addRow("texts, empty ones too") << QByteArrayList{
            "> SetXafsFileName ", "@SetXafsFileName Ok:", "> SetXafsMeasComment Cu foil, 2nd run",
            "@SetXafsMeasComment Ok:"};
    QTest::addRow("unknown command, no error event") << QByteArrayList{
            "> Frobnicate 1", "@Frobnicate Er: Unknown Command", "> GetBlockNum", "@GetBlockNum 4"};
    QTest::addRow("plain channel") << QByteArrayList{
            "plain> SelectAtom 29", "plain@SelectAtom Er: Use the remote channel Zoltrec.remote",
            "plain> IsBusy", "plain@IsBusy 0"};
    QTest::addRow("answers and events are not answered") << QByteArrayList{
            "> @GetBlockNum 4", "> _EvSomething 1", "> GetBlockNum", "@GetBlockNum 4"};
}

void tst_SimTarget::commands()
{
    QFETCH(QByteArrayList, script);
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0")}), "server or simulator did not start");
    runScript(b.orvex, script);
}

void tst_SimTarget::badArguments_data()
{
    QTest::addColumn<QByteArray>("command");

    QTest::addRow("atom 0") << QByteArray("SelectAtom 0");
    QTest::addRow("atom 99") << QByteArray("SelectAtom 99");
    QTest::addRow("atom not a number") << QByteArray("SelectAtom Cu");
    QTest::addRow("atom missing") << QByteArray("SelectAtom");
    QTest::addRow("edge 4") << QByteArray("SelectEdge 4");
    QTest::addRow("energy not a number") << QByteArray("SetCurrentEnergy eight");
    QTest::addRow("energy infinite") << QByteArray("SetCurrentEnergy inf");
    QTest::addRow("holder missing") << QByteArray("MoveSHolderTo  ");
    QTest::addRow("mode 2") << QByteArray("SetXafsMode 2");
    QTest::addRow("meas mode not an integer") << QByteArray("SelectXafsMeasMode 1.5");
    QTest::addRow("scan type 1") << QByteArray("SelectXafsMeasType 1");
    QTest::addRow("unit 4") << QByteArray("SetBlockUnit 4");
    QTest::addRow("block count 0") << QByteArray("SetBlockNum 0");
    QTest::addRow("block index beyond count") << QByteArray("SetBlock 1 8800 8950 0 2 100");
    QTest::addRow("block with five numbers") << QByteArray("SetBlock 0 8800 8950 0 2");
    QTest::addRow("block negative time") << QByteArray("SetBlock 0 8800 8950 0 -2 100");
    QTest::addRow("meas time negative") << QByteArray("SetMeasTime 0 -1");
    QTest::addRow("meas time index not a number") << QByteArray("SetMeasTime x 1");
    QTest::addRow("dark time not a number") << QByteArray("SetMeasDarkTime ten");
    QTest::addRow("start with a parameter") << QByteArray("Start now");
}

void tst_SimTarget::badArguments()
{
    QFETCH(QByteArray, command);
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0")}), "server or simulator did not start");

    const QByteArray name = command.left(command.indexOf(' ') < 0 ? command.size() : command.indexOf(' '));
    b.orvex.send("Orvex>Zoltrec.remote " + command + '\n');
    const QByteArray answer = b.orvex.next();
    QVERIFY2(answer.startsWith("Zoltrec.remote>Orvex @" + name + " Er: "), answer.constData());
    const QByteArray event = b.orvex.next();
    QVERIFY2(event.startsWith("Zoltrec>Orvex _EvErrRemote " + name + ": "), event.constData());
    // The refusal text travels in the event too, so the operator sees why.
    QVERIFY2(event.endsWith(answer.mid(answer.indexOf(" Er: ") + 5)), event.constData());

    // The command changed nothing and caused nothing else: no move, no measurement.
    runScript(b.orvex, {"> GetBlockNum", "@GetBlockNum 4", "> IsBusy", "@IsBusy 0"});
}

void tst_SimTarget::faults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("script");

    QTest::addRow("second start fails") << QStringList{QStringLiteral("--fail-start"), QStringLiteral("2")}
                                        << QByteArrayList{
            "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas",
            "> Start", "@Start Ok:", "_EvErrStartXAFSMeas Measurement could not be started (simulated fault)",
            "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas"};
    QTest::addRow("first move fails") << QStringList{QStringLiteral("--fail-move"), QStringLiteral("1")}
                                      << QByteArrayList{
            "> MoveSHolderTo 3", "@MoveSHolderTo Ok:", "_EvChangerMoving 1",
            "_EvErrChangerMove Sample changer stuck on the way to 3 (simulated fault)", "_EvChangerMoving 0",
            "> MoveSHolderTo 4", "@MoveSHolderTo Ok:", "_EvChangerMoving 1", "_EvChangerMoving 0"};
    // With no delay an end event would come before the next answer: none does.
    QTest::addRow("moves hang") << QStringList{QStringLiteral("--hang-move")} << QByteArrayList{
            "> SetCurrentEnergy 8.979", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1",
            "> MoveSHolderTo 3", "@MoveSHolderTo Ok:", "_EvChangerMoving 1",
            "> GetBlockNum", "@GetBlockNum 4", "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas"};
}

void tst_SimTarget::faults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, script);
    Bench b;
    QVERIFY2(setUp(b, QStringList{QStringLiteral("--time-scale"), QStringLiteral("0")} + args),
             "server or simulator did not start");
    runScript(b.orvex, script);
}

void tst_SimTarget::durationFollowsBlockTimes_data()
{
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<double>("seconds");

    // The fourth time must not count for XANES, which has three blocks.
    QTest::addRow("XANES standard blocks") << QByteArrayList{
            "> SelectXafsMeasType 3", "@SelectXafsMeasType Ok:", "> SetMeasTime 0 4", "@SetMeasTime Ok:",
            "> SetMeasTime 1 4", "@SetMeasTime Ok:", "> SetMeasTime 2 4", "@SetMeasTime Ok:",
            "> SetMeasTime 3 40", "@SetMeasTime Ok:"} << 12.0;
    QTest::addRow("user blocks") << QByteArrayList{
            "> SetMeasTime 0 40", "@SetMeasTime Ok:", "> SetBlockNum 2", "@SetBlockNum Ok:",
            "> SetBlock 0 8800 8950 0 5 100", "@SetBlock Ok:", "> SetBlock 1 8950 9050 0 7 100", "@SetBlock Ok:"}
                                 << 12.0;
}

void tst_SimTarget::durationFollowsBlockTimes()
{
    QFETCH(QByteArrayList, setup);
    QFETCH(double, seconds);
    const double scale = 0.05;
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QString::number(scale)}), "server or simulator did not start");
    runScript(b.orvex, setup);

    b.orvex.send("Orvex>Zoltrec.remote Start\n");
    QCOMPARE(b.orvex.next(), QByteArray("Zoltrec.remote>Orvex @Start Ok:"));
    QCOMPARE(b.orvex.next(), QByteArray("Zoltrec>Orvex _EvStartMeas"));
    QElapsedTimer clock;
    clock.start();
    b.orvex.send("Orvex>Zoltrec IsBusy\n");
    QCOMPARE(b.orvex.next(), QByteArray("Zoltrec>Orvex @IsBusy 1"));
    QCOMPARE(b.orvex.next(10000), QByteArray("Zoltrec>Orvex _EvEndMeas"));
    const double took = clock.elapsed() / 1000.0;
    // Generous bounds: a wrong block count or the wrong times would be off by far more.
    QVERIFY2(took > seconds * scale * 0.7 && took < seconds * scale * 2.5,
             qPrintable(QStringLiteral("measurement took %1 s, expected about %2 s").arg(took).arg(seconds * scale)));
}

void tst_SimTarget::transcript()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("transcript.txt"));
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--transcript"), path}),
             "server or simulator did not start");

    b.orvex.send("Orvex>Zoltrec.remote SelectAtom 29\r\n");
    QCOMPARE(b.orvex.next(), QByteArray("Zoltrec.remote>Orvex @SelectAtom Ok:"));
    runScript(b.orvex, {"> SetCurrentEnergy 8.979", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1", "_EvMovingCurTh 0"});

    const QByteArray expected = "R Orvex>Zoltrec.remote SelectAtom 29\n"
                                "S Zoltrec.remote>Orvex @SelectAtom Ok:\n"
                                "R Orvex>Zoltrec.remote SetCurrentEnergy 8.979\n"
                                "S Zoltrec.remote>Orvex @SetCurrentEnergy Ok:\n"
                                "S Zoltrec>System _EvMovingCurTh 1\n"
                                "S Zoltrec>System _EvMovingCurTh 0\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QCOMPARE(content, expected);
    QVERIFY2(!content.contains("zk1"), "the login key must never reach the transcript");
}

void tst_SimTarget::reconnectsAfterServerRestart()
{
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0")}), "server or simulator did not start");
    const quint16 port = b.server.port;

    QVERIFY2(b.server.stop(), "the server must end cleanly on SIGTERM");
    QVERIFY(b.orvex.waitClosed());
    // The simulator keeps trying while nothing listens; a new server on the same port gets it back.
    QVERIFY2(b.server.start({QStringLiteral("--challenge"), QStringLiteral("7")}, port), "server did not restart");
    QVERIFY2(b.sim.waitReady(), "the simulator did not log in again");

    Node orvex;
    QCOMPARE(orvex.login(port, "Orvex", "ok1"), QByteArray("System>Orvex Ok:"));
    orvex.send("Orvex>Zoltrec.remote GetBlockNum\n");
    QCOMPARE(orvex.next(), QByteArray("Zoltrec.remote>Orvex @GetBlockNum 4"));
    QVERIFY2(b.sim.stop(), "the simulator must end cleanly on SIGTERM");
}

QTEST_GUILESS_MAIN(tst_SimTarget)
#include "tst_simtarget.moc"
