/*
 * Drives the sim-target program as node Zoltrec through a real stars-server, with a raw node Orvex
 * logged in and subscribed by flgon, and checks its answers, events, timing, data files, memory
 * use and reconnecting. Most cases are scripts: expand turns each short item into a full STARS
 * line, and runScript sends commands as it reaches them and compares every other item with the
 * next line Orvex reads, so a script's order is the order required on the wire. Each test builds
 * its own Bench, hence its own server, port, key directory and simulator process. Data files are
 * read back with checkDataFile, and durations compare wall time with simulated seconds times
 * --time-scale.
 */
#include "floods.h"
#include "quality.h"
#include "toolharness.h"
#include "xraydb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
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
        // Path of Zoltrec's key file in the server's key directory; the simulator gets it as
        // --key.
        QString simKeys;
    };

    bool setUp(Bench &b, const QStringList &simArgs, const QStringList &serverArgs = {})
    {
        // The path is taken before addKeys writes the file of the same name just below.
        b.simKeys = b.server.keys.filePath(QStringLiteral("Zoltrec.key"));
        // Every Bench's server gets --challenge 7 ahead of the test's own server arguments.
        if (!b.server.addKeys(QStringLiteral("Zoltrec"), "zk0\nzk1\nzk2\n")
                || !b.server.addKeys(QStringLiteral("Orvex"), "ok0\nok1\nok2\n")
                || !b.server.start(QStringList{QStringLiteral("--challenge"), QStringLiteral("7")} + serverArgs))
            return false;
        // ok1 is one of the three lines written into Orvex's key file above.
        if (b.orvex.login(b.server.port, "Orvex", "ok1") != "System>Orvex Ok:")
            return false;
        b.orvex.send("Orvex>System flgon Zoltrec\n");
        if (b.orvex.next() != "System>Orvex @flgon Ok:")
            return false;
        // Orvex subscribed before the simulator starts, so _Connected must be the first line after
        // the simulator's "ready".
        return b.sim.start(b.server.port, b.simKeys, simArgs) && b.orvex.next() == "Zoltrec>Orvex _Connected";
    }

    // "> Start" gives "Orvex>Zoltrec.remote Start"; "@Start Ok:" keeps its '@' and gives
    // "Zoltrec.remote>Orvex @Start Ok:"; "plain@IsBusy 0" drops only "plain" and gives
    // "Zoltrec>Orvex @IsBusy 0"; anything else, such as "_EvEndMeas", comes from plain Zoltrec.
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
        // Commands are sent without waiting, while every other item takes exactly one line with
        // next()'s 5 s wait, so one unexpected extra line shifts everything after it and fails at
        // the next comparison.
        for (const QByteArray &item : script) {
            if (item.startsWith("> ") || item.startsWith("plain> ")) {
                orvex.send(expand(item) + '\n');
                continue;
            }
            // A failed QVERIFY2 returns from runScript only; the calling test function goes on
            // running its remaining lines.
            const QByteArray got = orvex.next();
            QVERIFY2(got == expand(item), qPrintable(QStringLiteral("expected [%1], got [%2]")
                                                             .arg(QString::fromUtf8(expand(item)), QString::fromUtf8(got))));
        }
    }

    // One step scan of the standard XAFS layout, as the executor sends it.
    static QByteArrayList scanScript(int atom, int edge, const QByteArray &holder, int modeCode,
                                     const QByteArray &fileName)
    {
        // Selection comes first, then the optional holder move, then the mode, file name and scan
        // type, and Start last; each command waits for its answer before the next is sent.
        QByteArrayList script{"> SelectAtom " + QByteArray::number(atom), "@SelectAtom Ok:",
                              "> SelectEdge " + QByteArray::number(edge), "@SelectEdge Ok:"};
        // An empty holder leaves out the move and its two events, so the holder position stays
        // whatever an earlier scan set.
        if (!holder.isEmpty())
            script << "> MoveSHolderTo " + holder << "@MoveSHolderTo Ok:" << "_EvChangerMoving 1" << "_EvChangerMoving 0";
        script << "> SetXafsMode 0" << "@SetXafsMode Ok:"
               << "> SelectXafsMeasMode " + QByteArray::number(modeCode) << "@SelectXafsMeasMode Ok:"
               << "> SetXafsFileName " + fileName << "@SetXafsFileName Ok:"
               << "> SelectXafsMeasType 0" << "@SelectXafsMeasType Ok:"
               << "> Start" << "@Start Ok:" << "_EvStartMeas" << "_EvEndMeas";
        return script;
    }

    // One line with the verdict and every measured figure, used as the message of each failing
    // data-file check.
    static QString describe(const QualityResult &r)
    {
        return QStringLiteral("%1 (%2 %3, E0 %4, step %5, noise %6, glitches %7, dropouts %8): %9")
                .arg(verdictName(r.verdict), r.element, r.edge).arg(r.e0).arg(r.step).arg(r.noise).arg(r.glitches)
                .arg(r.dropouts).arg(r.reasons.join(QStringLiteral("; ")));
    }

    // The data table of a file: every line after the column header.
    static QByteArray tableOf(const QString &path)
    {
        // An unreadable file gives an empty array, which dataFilesRepeat catches with its size
        // check.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray all = f.readAll();
        // Only the part from the column header on is kept, so lines above it take no part in the
        // comparison of two files.
        return all.mid(all.indexOf("Angle(c)"));
    }

private slots:
    void initTestCase();
    void dataFileNames();
    void dataFileFaults_data();
    void dataFileFaults();
    void dataFilesRepeat();
    void commands_data();
    void commands();
    void badArguments_data();
    void badArguments();
    void refusalsEndTheWait_data();
    void refusalsEndTheWait();
    void startWhileScanning();
    void scanRefusesWhatConflicts();
    void newMoveTakesOver_data();
    void newMoveTakesOver();
    void faults_data();
    void faults();
    void durations_data();
    void durations();
    void floodsAndLongLines();
    void transcript();
    void reconnectsAfterServerRestart();
};

void tst_SimTarget::initTestCase()
{
    // Runs once before every test; a failure here makes QTest skip all of them.
    QVERIFY2(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")), "the built-in table must be readable");
}

void tst_SimTarget::dataFileNames()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    Bench b;
    // Time scale 0 makes the scans end without waiting.
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--data-dir"), data.path()}),
             "server or simulator did not start");
    QDir dir(data.path());
    // Hidden files are listed too, sorted by name, so any extra file written into the folder
    // breaks the exact lists below.
    auto files = [&dir] { return dir.entryList(QDir::Files | QDir::Hidden, QDir::Name); };

    // Named by SetXafsFileName, and complete when the end event comes.
    runScript(b.orvex, scanScript(29, 0, "", 0, "Cu-0001.dat"));
    // Exactly one file after one scan, under the name SetXafsFileName gave.
    QCOMPARE(files(), QStringList{QStringLiteral("Cu-0001.dat")});
    QualitySpec want;
    QualityResult r = checkDataFile(dir.filePath(QStringLiteral("Cu-0001.dat")), want);
    QVERIFY2(r.verdict == QualityVerdict::Good, qPrintable(describe(r)));
    QCOMPARE(r.element, QStringLiteral("Cu"));
    QCOMPARE(r.edge, QStringLiteral("K"));
    QCOMPARE(r.dSpacing, 3.13551);
    // The four standard blocks' points, 40 + 300 + 180 + 100 = 620, plus one: 621 points.
    QCOMPARE(r.points, 40 + 300 + 180 + 100 + 1);

    // Empty names: the sample-holder position and a number counting up; before any move, SAMPLE.
    runScript(b.orvex, scanScript(26, 0, "", 0, ""));
    // Expected names: the first empty-name scan, before any move, gives SAMPLE-0001.dat; this one,
    // after moving to "A 3", gives A_3-0001.dat with the blank turned into an underscore; the
    // next, still at "A 3", counts up to A_3-0002.dat.
    runScript(b.orvex, scanScript(26, 0, "A 3", 0, ""));
    runScript(b.orvex, scanScript(26, 0, "", 0, ""));
    // A name with folders stays in the data folder.
    runScript(b.orvex, scanScript(26, 0, "", 0, "../../escaped.dat"));
    // Sorted by name, as files() returns them; "../../escaped.dat" is there only as escaped.dat.
    QCOMPARE(files(), (QStringList{QStringLiteral("A_3-0001.dat"), QStringLiteral("A_3-0002.dat"),
                                   QStringLiteral("Cu-0001.dat"), QStringLiteral("SAMPLE-0001.dat"),
                                   QStringLiteral("escaped.dat")}));
    // Atom 26 of those scans must read back as Fe.
    r = checkDataFile(dir.filePath(QStringLiteral("A_3-0002.dat")), want);
    QVERIFY2(r.verdict == QualityVerdict::Good && r.element == QLatin1String("Fe"), qPrintable(describe(r)));
}

void tst_SimTarget::dataFileFaults_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("modeCode");
    QTest::addColumn<QString>("verdict");
    // The faults file lines name a holder position or a file name and then the faults; the scan
    // below runs at holder 7 into scan.dat.
    QTest::addColumn<QString>("reason");   // a pattern one reason matches whole; empty: none

    // Empty faults file: the spectrum must be good in transmission and in fluorescence.
    QTest::addRow("clean") << QByteArray() << 0 << "good" << "";
    QTest::addRow("clean, fluorescence") << QByteArray() << 3 << "good" << "";
    QTest::addRow("weak") << QByteArray("7 weak") << 0 << "bad" << "edge step .*: too small \\(dilute sample\\?\\)";
    QTest::addRow("weak, fluorescence") << QByteArray("7 weak") << 3 << "bad" << "edge step .*: too small \\(dilute sample\\?\\)";
    QTest::addRow("noisy") << QByteArray("7 noisy") << 0 << "bad" << "noise .* of the edge step: noisy";
    QTest::addRow("glitch") << QByteArray("7 glitch") << 0 << "poor" << "[0-9]+ glitches: monochromator\\?";
    QTest::addRow("dropout") << QByteArray("7 dropout") << 0 << "bad" << "I0 fell at 31 points: beam lost\\?";
    QTest::addRow("wrong edge") << QByteArray("7 wrong-edge") << 0 << "bad"
                                << "edge found [0-9]+ eV from Cu K: wrong element or edge\\?";
    // A line starting with '#' is expected to be passed over, and the sample is named by the file
    // name.
    QTest::addRow("by file name") << QByteArray("# the data file names the sample too\nscan.dat dropout\n") << 0 << "bad"
                                  << "I0 fell at 31 points: beam lost\\?";
    // Faults for holder 8 must leave the scan at holder 7 good.
    QTest::addRow("another sample's fault") << QByteArray("8 weak, noisy") << 0 << "good" << "";
}

void tst_SimTarget::dataFileFaults()
{
    QFETCH(QByteArray, faults);
    QFETCH(int, modeCode);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString faultsFile = data.filePath(QStringLiteral("faults.txt"));
    // Written for the clean rows too, as an empty file.
    QVERIFY(harness::writeFile(faultsFile, faults));
    // Not created here; the test expects the simulator to write scan.dat into it.
    const QString out = data.filePath(QStringLiteral("out"));
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--data-dir"), out,
                       QStringLiteral("--faults"), faultsFile}),
             "server or simulator did not start");
    runScript(b.orvex, scanScript(29, 0, "7", modeCode, "scan.dat"));
    QualitySpec want;
    // Mode code 3 is checked as fluorescence, every other code as transmission.
    want.mode = modeCode == 3 ? MeasureMode::Fluorescence : MeasureMode::Transmission;
    const QualityResult r = checkDataFile(QDir(out).filePath(QStringLiteral("scan.dat")), want);
    QVERIFY2(verdictName(r.verdict) == verdict, qPrintable(describe(r)));
    if (reason.isEmpty()) {
        QVERIFY2(r.reasons.isEmpty(), qPrintable(describe(r)));
        // The monochromator's own glitches are there, but too few to count against the data.
        QVERIFY2(r.glitches <= 2, qPrintable(describe(r)));
        return;
    }
    // anchoredPattern makes one reason match in full: "I0 fell at 31 points: beam lost?" passes,
    // with any extra text it fails.
    const QRegularExpression re(QRegularExpression::anchoredPattern(reason));
    bool found = false;
    for (const QString &got : r.reasons)
        found = found || re.match(got).hasMatch();
    QVERIFY2(found, qPrintable(describe(r)));
}

void tst_SimTarget::dataFilesRepeat()
{
    // The same sample and seed give the same spectrum; another seed another.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // One Bench per run, each with its own server and simulator, so nothing of a previous run can
    // carry over into the next spectrum.
    QByteArray tables[3];
    const QStringList seeds{QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("6")};
    for (int i = 0; i < 3; ++i) {
        const QString out = data.filePath(QString::number(i));
        Bench b;
        QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--data-dir"), out,
                           QStringLiteral("--seed"), seeds.at(i)}),
                 "server or simulator did not start");
        runScript(b.orvex, scanScript(30, 0, "2", 0, "zn.dat"));
        tables[i] = tableOf(QDir(out).filePath(QStringLiteral("zn.dat")));
        // Guards the comparison below: two empty tables from unreadable files would otherwise
        // count as equal.
        QVERIFY(tables[i].size() > 1000);
    }
    // The first 300 bytes of both tables are shown when they differ.
    QVERIFY2(tables[0] == tables[1], qPrintable(QString::fromLatin1(tables[0].left(300) + "\n" + tables[1].left(300))));
    QVERIFY(tables[0] != tables[2]);
}

void tst_SimTarget::commands_data()
{
    QTest::addColumn<QByteArrayList>("script");

    QTest::addRow("remote on and edge") << QByteArrayList{
            "> RemoteOn", "@RemoteOn Ok:", "> SelectAtom 29", "@SelectAtom Ok:", "> SelectEdge 3", "@SelectEdge Ok:"};
    // Without SelectXafsMeasType the simulator reports four blocks.
    QTest::addRow("block count XAFS by default") << QByteArrayList{"> GetBlockNum", "@GetBlockNum 4"};
    // Scan type 3 has three blocks, types 2 and 0 four, and going back to 0 gives four again.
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
    // "> SetXafsFileName " ends in a blank, so an empty text is sent and must be accepted.
    QTest::addRow("texts, empty ones too") << QByteArrayList{
            "> SetXafsFileName ", "@SetXafsFileName Ok:", "> SetXafsMeasComment Cu foil, 2nd run",
            "@SetXafsMeasComment Ok:"};
    // An unknown command gets only its refusal; an _EvErrRemote would be read where GetBlockNum's
    // answer is expected.
    QTest::addRow("unknown command, no error event") << QByteArrayList{
            "> Frobnicate 1", "@Frobnicate Er: Unknown Command", "> GetBlockNum", "@GetBlockNum 4"};
    // Plain Zoltrec refuses remote commands and points to Zoltrec.remote, but still answers
    // IsBusy.
    QTest::addRow("plain channel") << QByteArrayList{
            "plain> SelectAtom 29", "plain@SelectAtom Er: Use the remote channel Zoltrec.remote",
            "plain> IsBusy", "plain@IsBusy 0"};
    // Lines that are themselves answers or events get no reply, so the next line must already be
    // GetBlockNum's answer.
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

    // Each row is one command that must be refused with an answer and an _EvErrRemote event,
    // leaving the defaults in place.
    QTest::addRow("atom 0") << QByteArray("SelectAtom 0");
    QTest::addRow("atom 99") << QByteArray("SelectAtom 99");
    QTest::addRow("atom not a number") << QByteArray("SelectAtom Cu");
    QTest::addRow("atom missing") << QByteArray("SelectAtom");
    QTest::addRow("edge 4") << QByteArray("SelectEdge 4");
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
    QTest::addRow("meas time index beyond any block") << QByteArray("SetMeasTime 1000 1");
    QTest::addRow("block count beyond any entry") << QByteArray("SetBlockNum 1001");
    QTest::addRow("block count with a parameter too many") << QByteArray("GetBlockNum 3");
    QTest::addRow("dark time not a number") << QByteArray("SetMeasDarkTime ten");
}

void tst_SimTarget::badArguments()
{
    QFETCH(QByteArray, command);
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0")}), "server or simulator did not start");

    // The command word: "SelectAtom 0" gives "SelectAtom", and "SelectAtom", with no blank, is
    // taken whole.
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

void tst_SimTarget::refusalsEndTheWait_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("script");

    const QStringList none;
    const QStringList hang{QStringLiteral("--hang-move")};
    // A new entry's holder is empty: the executor sends the command word and one blank.
    QTest::addRow("empty holder") << none << QByteArrayList{
            "> MoveSHolderTo ", "@MoveSHolderTo Er: Sample holder position missing",
            "_EvErrChangerMove Sample holder position missing", "_EvChangerMoving 0"};
    // Several blanks and --hang-move: the refusal still sends the end event, even where a real
    // move would never end.
    QTest::addRow("empty holder, moves hang") << hang << QByteArrayList{
            "> MoveSHolderTo   ", "@MoveSHolderTo Er: Sample holder position missing",
            "_EvErrChangerMove Sample holder position missing", "_EvChangerMoving 0"};
    QTest::addRow("energy not a number") << none << QByteArrayList{
            "> SetCurrentEnergy eight", "@SetCurrentEnergy Er: Energy must be a number, got \"eight\"",
            "_EvErrRemote SetCurrentEnergy: Energy must be a number, got \"eight\"", "_EvMovingCurTh 0"};
    QTest::addRow("energy infinite") << none << QByteArrayList{
            "> SetCurrentEnergy inf", "@SetCurrentEnergy Er: Energy must be a number, got \"inf\"",
            "_EvErrRemote SetCurrentEnergy: Energy must be a number, got \"inf\"", "_EvMovingCurTh 0"};
    QTest::addRow("energy missing") << none << QByteArrayList{
            "> SetCurrentEnergy", "@SetCurrentEnergy Er: 1 parameter(s) expected, got 0",
            "_EvErrRemote SetCurrentEnergy: 1 parameter(s) expected, got 0", "_EvMovingCurTh 0"};
    QTest::addRow("dark with a parameter") << none << QByteArrayList{
            "> MeasDark 5", "@MeasDark Er: No parameter expected",
            "_EvErrRemote MeasDark: No parameter expected", "_EvEndDarkMeas"};
    // A refused Start sends _EvErrStartXAFSMeas and no start or end event.
    QTest::addRow("start with a parameter") << none << QByteArrayList{
            "> Start now", "@Start Er: No parameter expected", "_EvErrStartXAFSMeas No parameter expected"};
    // The changer still works afterwards.
    QTest::addRow("then a good move") << none << QByteArrayList{
            "> MoveSHolderTo ", "@MoveSHolderTo Er: Sample holder position missing",
            "_EvErrChangerMove Sample holder position missing", "_EvChangerMoving 0",
            "> MoveSHolderTo 3", "@MoveSHolderTo Ok:", "_EvChangerMoving 1", "_EvChangerMoving 0"};
}

void tst_SimTarget::refusalsEndTheWait()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, script);
    Bench b;
    QVERIFY2(setUp(b, QStringList{QStringLiteral("--time-scale"), QStringLiteral("0")} + args),
             "server or simulator did not start");
    // The IsBusy marker's answer must be the next line, so no event may come after the script's
    // last expected line and before it.
    runScript(b.orvex, script);
    // Nothing else follows: the next line is the answer to a marker.
    runScript(b.orvex, {"> IsBusy", "@IsBusy 0"});
}

// A second Start during a scan is refused, and the scan under way ends once.
void tst_SimTarget::startWhileScanning()
{
    // A standard XAFS step scan of 744 s, here about 0.37 s.
    Bench b;
    // 620 standard points at 1 s plus 0.2 s each make 744 s; at 0.0005 that is 0.372 s.
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0.0005")}), "server or simulator did not start");
    runScript(b.orvex, {"> Start", "@Start Ok:", "_EvStartMeas",
                        "> Start", "@Start Er: a scan is already running",
                        "_EvErrStartXAFSMeas a scan is already running",
                        // The scan under way ends once, as it would have.
                        "_EvEndMeas",
                        "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas"});
}

// During a scan, commands that move, measure or change the mode are refused with their end events,
// questions and RemoteOn are answered, and everything is accepted again after the end.
void tst_SimTarget::scanRefusesWhatConflicts()
{
    // A standard XAFS step scan of 744 s, here about 1.5 s.
    Bench b;
    // 744 s at 0.002 is about 1.5 s, enough for all the refusals before _EvEndMeas.
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0.002")}), "server or simulator did not start");
    // After the scan, a 500 s dark measurement lasts 500 × 0.002 = 1 s, long enough for
    // GetMeasState to report it.
    runScript(b.orvex, {"> GetMeasState", "@GetMeasState idle", "> Start", "@Start Ok:", "_EvStartMeas",
                        "> GetMeasState", "@GetMeasState busy scan",
                        // Nothing moves or changes under the scan; every wait begun ends.
                        "> MoveSHolderTo 2", "@MoveSHolderTo Er: a scan is already running",
                        "_EvErrChangerMove a scan is already running", "_EvChangerMoving 0",
                        "> SetCurrentEnergy 9", "@SetCurrentEnergy Er: a scan is already running",
                        "_EvErrRemote SetCurrentEnergy: a scan is already running", "_EvMovingCurTh 0",
                        "> MeasDark", "@MeasDark Er: a scan is already running",
                        "_EvErrRemote MeasDark: a scan is already running", "_EvEndDarkMeas",
                        "> SetXafsMode 1", "@SetXafsMode Er: a scan is already running",
                        "_EvErrRemote SetXafsMode: a scan is already running",
                        // The remote mode and questions are answered.
                        "> RemoteOn", "@RemoteOn Ok:", "> GetBlockNum", "@GetBlockNum 4",
                        "> GetMeasState now", "@GetMeasState Er: No parameter expected",
                        "_EvErrRemote GetMeasState: No parameter expected",
                        // The scan ends as it would have; then all is taken again.
                        "_EvEndMeas", "> GetMeasState", "@GetMeasState idle",
                        "> SetMeasDarkTime 500", "@SetMeasDarkTime Ok:", "> MeasDark", "@MeasDark Ok:",
                        "> GetMeasState", "@GetMeasState busy dark", "_EvEndDarkMeas",
                        "> SetXafsMode 1", "@SetXafsMode Ok:"});
}

void tst_SimTarget::newMoveTakesOver_data()
{
    QTest::addColumn<QByteArrayList>("script");
    // The second command's simulated duration: 23 s for 18 to 8 keV, 5 s for a holder move and 10
    // s for a default dark measurement.
    QTest::addColumn<double>("lastMoveSeconds");

    // From 8 to 18 keV after the first move, from an unknown energy, to 8: 3 + 2 x 10 s.
    QTest::addRow("monochromator") << QByteArrayList{
            "> SetCurrentEnergy 8", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1",
            "> SetCurrentEnergy 18", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1", "_EvMovingCurTh 0"} << 23.0;
    // Each script holds a single end event, for the second command only.
    QTest::addRow("sample changer") << QByteArrayList{
            "> MoveSHolderTo 1", "@MoveSHolderTo Ok:", "_EvChangerMoving 1",
            "> MoveSHolderTo 2", "@MoveSHolderTo Ok:", "_EvChangerMoving 1", "_EvChangerMoving 0"} << 5.0;
    QTest::addRow("dark measurement") << QByteArrayList{
            "> MeasDark", "@MeasDark Ok:", "> MeasDark", "@MeasDark Ok:", "_EvEndDarkMeas"} << 10.0;
}

void tst_SimTarget::newMoveTakesOver()
{
    QFETCH(QByteArrayList, script);
    QFETCH(double, lastMoveSeconds);
    // For the monochromator row the final wait is 23 × 0.02 × 1000 = 460 ms.
    const double scale = 0.02;
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QString::number(scale)}), "server or simulator did not start");
    QElapsedTimer clock;
    clock.start();
    runScript(b.orvex, script);
    // Waits past the end the first command alone would have had: no second end comes.
    QCOMPARE(b.orvex.next(int(lastMoveSeconds * scale * 1000)), QByteArray("<nothing>"));
    // next() returns "<nothing>" at once on a closed socket too; this lower bound shows that the
    // full wait above really passed.
    QVERIFY2(clock.elapsed() >= lastMoveSeconds * scale * 1000 * 0.95, qPrintable(QString::number(clock.elapsed())));
}

void tst_SimTarget::faults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("script");

    // With --fail-start 2 the second Start is accepted, then reports the fault instead of start
    // and end events; the third works again.
    QTest::addRow("second start fails") << QStringList{QStringLiteral("--fail-start"), QStringLiteral("2")}
                                        << QByteArrayList{
            "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas",
            "> Start", "@Start Ok:", "_EvErrStartXAFSMeas Measurement could not be started (simulated fault)",
            "> Start", "@Start Ok:", "_EvStartMeas", "_EvEndMeas"};
    // With --fail-move 1 the first holder move reports the fault and still ends its wait; the next
    // move succeeds.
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

void tst_SimTarget::durations_data()
{
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("end");
    // Simulated seconds. Step rows follow points × (time + 0.2 s): 40 × 1.2 + 300 × 1.2 + 180 ×
    // 2.2 + 100 × 4.2 = 1224; 385 × 4.2 = 1617; 410 × 1.2 = 492; 100 × 5.2 + 100 × 7.2 = 1240, so
    // the second SetBlock's 100.9 counts as 100 points.
    QTest::addColumn<double>("seconds");
    // Chosen to keep runs short: 1224 × 0.0005 is 0.612 s.
    QTest::addColumn<double>("scale");

    const QByteArrayList none;
    QTest::addRow("first energy move, fixed part only") << none << QByteArray("SetCurrentEnergy 8.979")
                                                        << QByteArray("_EvMovingCurTh 0") << 3.0 << 0.1;
    // The setup moves to 18 keV first, so the timed move from 18 to 8 keV takes 3 + 2 × 10 = 23 s.
    QTest::addRow("energy move, per keV") << QByteArrayList{
            "> SetCurrentEnergy 18", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1", "_EvMovingCurTh 0"}
                                          << QByteArray("SetCurrentEnergy 8") << QByteArray("_EvMovingCurTh 0")
                                          << 23.0 << 0.02;
    QTest::addRow("holder move") << none << QByteArray("MoveSHolderTo 4") << QByteArray("_EvChangerMoving 0")
                                 << 5.0 << 0.1;
    QTest::addRow("dark measurement") << none << QByteArray("MeasDark") << QByteArray("_EvEndDarkMeas") << 10.0 << 0.05;
    // 30 s at 0.02 is 0.6 s.
    QTest::addRow("dark measurement of a given time") << QByteArrayList{"> SetMeasDarkTime 30", "@SetMeasDarkTime Ok:"}
                                                      << QByteArray("MeasDark") << QByteArray("_EvEndDarkMeas")
                                                      << 30.0 << 0.02;
    // 40, 300, 180 and 100 points, each taking its time plus 0.2 s.
    QTest::addRow("XAFS step scan") << QByteArrayList{
            "> SetMeasTime 0 1", "@SetMeasTime Ok:", "> SetMeasTime 1 1", "@SetMeasTime Ok:",
            "> SetMeasTime 2 2", "@SetMeasTime Ok:", "> SetMeasTime 3 4", "@SetMeasTime Ok:"}
                                    << QByteArray("Start") << QByteArray("_EvEndMeas") << 1224.0 << 0.0005;
    // 40, 300 and 45 points; the fourth time must not count for XANES, which has three blocks.
    QTest::addRow("XANES step scan") << QByteArrayList{
            "> SelectXafsMeasType 3", "@SelectXafsMeasType Ok:", "> SetMeasTime 0 4", "@SetMeasTime Ok:",
            "> SetMeasTime 1 4", "@SetMeasTime Ok:", "> SetMeasTime 2 4", "@SetMeasTime Ok:",
            "> SetMeasTime 3 40", "@SetMeasTime Ok:"}
                                     << QByteArray("Start") << QByteArray("_EvEndMeas") << 1617.0 << 0.0004;
    // 40, 90, 180 and 100 points, one second each unless told.
    QTest::addRow("EXAFS step scan, times not given") << QByteArrayList{
            "> SelectXafsMeasType 2", "@SelectXafsMeasType Ok:"}
                                                      << QByteArray("Start") << QByteArray("_EvEndMeas")
                                                      << 492.0 << 0.001;
    // Points and times of the SetBlock lines; SetMeasTime does not count for them.
    QTest::addRow("user step blocks") << QByteArrayList{
            "> SetMeasTime 0 40", "@SetMeasTime Ok:", "> SetBlockNum 2", "@SetBlockNum Ok:",
            "> SetBlock 0 8800 8950 0 5 100", "@SetBlock Ok:", "> SetBlock 1 8950 9050 0 7 100.9", "@SetBlock Ok:"}
                                      << QByteArray("Start") << QByteArray("_EvEndMeas") << 1240.0 << 0.0005;
    // A quick scan sweeps its own standard layout, one block: its time is the
    // first SetMeasTime, whatever count GetBlockNum reported.
    QTest::addRow("quick scan of standard blocks") << QByteArrayList{
            "> SetXafsMode 1", "@SetXafsMode Ok:", "> SetMeasTime 0 10", "@SetMeasTime Ok:",
            "> SetMeasTime 1 10", "@SetMeasTime Ok:", "> SetMeasTime 2 10", "@SetMeasTime Ok:",
            "> SetMeasTime 3 10", "@SetMeasTime Ok:"}
                                                   << QByteArray("Start") << QByteArray("_EvEndQMeas") << 15.0 << 0.01;
    // Both quick rows come to their block times plus 5 s: 10 + 5 = 15 above, 20 + 30 + 5 = 55
    // here.
    QTest::addRow("quick scan of user blocks") << QByteArrayList{
            "> SetXafsMode 1", "@SetXafsMode Ok:", "> SetBlockNum 2", "@SetBlockNum Ok:",
            "> SetBlock 0 8800 8950 0 20 1000", "@SetBlock Ok:", "> SetBlock 1 8950 9050 0 30 1000", "@SetBlock Ok:"}
                                               << QByteArray("Start") << QByteArray("_EvEndQMeas") << 55.0 << 0.01;
}

void tst_SimTarget::durations()
{
    QFETCH(QByteArrayList, setup);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, end);
    QFETCH(double, seconds);
    QFETCH(double, scale);
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QString::number(scale)}), "server or simulator did not start");
    runScript(b.orvex, setup);

    const QByteArray name = command.left(command.indexOf(' ') < 0 ? command.size() : command.indexOf(' '));
    b.orvex.send("Orvex>Zoltrec.remote " + command + '\n');
    // Timing begins only after the command was accepted.
    QCOMPARE(b.orvex.next(), "Zoltrec.remote>Orvex @" + name + " Ok:");
    QElapsedTimer clock;
    clock.start();
    // Asked on the plain channel, where IsBusy is answered while the action runs.
    b.orvex.send("Orvex>Zoltrec IsBusy\n");
    QByteArray got = b.orvex.next();
    // Start events of a move, ending in " 1", and of a scan may arrive before the IsBusy answer
    // and are skipped; a dark measurement sends neither.
    if (got.startsWith("Zoltrec>Orvex _Ev") && got.endsWith(" 1")) // a move's start
        got = b.orvex.next();
    if (got == "Zoltrec>Orvex _EvStartMeas" || got == "Zoltrec>Orvex _EvStartQMeas")
        got = b.orvex.next();
    QCOMPARE(got, QByteArray("Zoltrec>Orvex @IsBusy 1"));
    // Up to 10 s for the end event, above every row's scaled duration.
    QCOMPARE(b.orvex.next(10000), "Zoltrec>Orvex " + end);
    const double took = clock.elapsed() / 1000.0;
    // For the XAFS row, 0.612 s is expected and anything between 0.551 s and 0.918 + 2 = 2.918 s
    // passes.
    const double expected = seconds * scale;
    // A timer never fires early; late only by what a busy or sanitized machine adds.
    QVERIFY2(took > expected * 0.9 && took < expected * 1.5 + 2.0,
             qPrintable(QStringLiteral("took %1 s, expected %2 s").arg(took).arg(expected)));
}

void tst_SimTarget::floodsAndLongLines()
{
    Bench b;
    // Time scale 1 keeps a dark measurement running through the flood. 4 << 20 is 4194304, above
    // the 3 << 20 = 3145728 bytes of comment sent at the end, which the test expects to reach the
    // simulator.
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("1")},
                   {QStringLiteral("--max-line"), QString::number(4 << 20)}),
             "server or simulator did not start");
    // The simulator's memory is read by process id before and after the flood.
    const qint64 pid = b.sim.proc->processId();
    const qint64 before = floods::rssKiB(pid);

    // Many commands at once, long ones and ones that start waits among them:
    // every one is answered, one dark measurement runs, memory stays flat.
    const QByteArray burst = "Orvex>Zoltrec.remote MeasDark\n"
                             "Orvex>Zoltrec.remote SetXafsMeasComment " + QByteArray(2000, 'c') + "\n"
                             "Orvex>Zoltrec.remote SetBlock 0 1 2 0 1e300 1e300\n";
    // Each send carries ten bursts, done rounds / 10 = 2000 times, so 20000 bursts of three
    // commands must give 60000 answers.
    const int rounds = 20000;
    QByteArray all;
    for (int i = 0; i < 10; ++i)
        all += burst;
    int answered = 0;
    for (int i = 0; i < rounds / 10; ++i) {
        b.orvex.send(all);
        // Reads as it goes, so that neither the server nor the simulator is held up by this node.
        while (b.orvex.socket.bytesAvailable() > 0 || b.orvex.socket.waitForReadyRead(0)) {
            QByteArray line;
            if (!b.orvex.readLine(line, 0))
                break;
            // Answers contain " @"; events do not, so only answers are counted.
            answered += line.contains(" @") ? 1 : 0;
        }
    }
    QByteArray line;
    // Collects the remaining answers, waiting up to 10 s for each line.
    while (answered < rounds * 3 && b.orvex.readLine(line, 10000))
        answered += line.contains(" @") ? 1 : 0;
    QCOMPARE(answered, rounds * 3);
    const qint64 after = floods::rssKiB(pid);
    // The growth is checked only where floods::rssMeaningful holds; 16 × 1024 KiB is 16 MiB.
    if (floods::rssMeaningful)
        QVERIFY2(after - before < 16 * 1024, qPrintable(QStringLiteral("sim-target grew by %1 KiB").arg(after - before)));
    // The last MeasDark of the flood still runs at time scale 1, so busy must be 1.
    runScript(b.orvex, {"> IsBusy", "@IsBusy 1"});

    // A line longer than any command: the simulator drops the connection and logs in again.
    b.orvex.send("Orvex>Zoltrec.remote SetXafsMeasComment " + QByteArray(3 << 20, 'x') + '\n');
    // waitReady reads the simulator's next standard-output line, which must be "ready".
    QVERIFY2(b.sim.waitReady(), "the simulator did not log in again");
}

void tst_SimTarget::transcript()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("transcript.txt"));
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--transcript"), path}),
             "server or simulator did not start");

    // Sent with CR LF; the expected transcript line below has neither.
    b.orvex.send("Orvex>Zoltrec.remote SelectAtom 29\r\n");
    QCOMPARE(b.orvex.next(), QByteArray("Zoltrec.remote>Orvex @SelectAtom Ok:"));
    runScript(b.orvex, {"> SetCurrentEnergy 8.979", "@SetCurrentEnergy Ok:", "_EvMovingCurTh 1", "_EvMovingCurTh 0"});

    // "R" lines are what the simulator received, "S" lines what it sent; the move events go to
    // System in the transcript, while Orvex reads them from Zoltrec through its subscription.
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
    // zk1 is one of Zoltrec's key lines and must not appear anywhere in the transcript.
    QVERIFY2(!content.contains("zk1"), "the login key must never reach the transcript");
}

void tst_SimTarget::reconnectsAfterServerRestart()
{
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0")}), "server or simulator did not start");
    // Kept so that the new server can listen on the port the simulator keeps trying.
    const quint16 port = b.server.port;

    // stop() is true only when the server ends normally within 5 s of terminate().
    QVERIFY2(b.server.stop(), "the server must end cleanly on SIGTERM");
    // Orvex's connection must end with the old server before the new one starts.
    QVERIFY(b.orvex.waitClosed());
    // The simulator keeps trying while nothing listens; a new server on the same port gets it back.
    QVERIFY2(b.server.start({QStringLiteral("--challenge"), QStringLiteral("7")}, port), "server did not restart");
    QVERIFY2(b.sim.waitReady(), "the simulator did not log in again");

    // A new node, since Orvex's old socket is closed.
    Node orvex;
    QCOMPARE(orvex.login(port, "Orvex", "ok1"), QByteArray("System>Orvex Ok:"));
    orvex.send("Orvex>Zoltrec.remote GetBlockNum\n");
    QCOMPARE(orvex.next(), QByteArray("Zoltrec.remote>Orvex @GetBlockNum 4"));
    // The simulator must exit normally with exit code 0 within 5 s of terminate().
    QVERIFY2(b.sim.stop(), "the simulator must end cleanly on SIGTERM");
}

QTEST_GUILESS_MAIN(tst_SimTarget)
#include "tst_simtarget.moc"
