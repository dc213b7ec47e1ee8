/*
 * Drives the schedule executor against a live server and simulator through ExecRig, and checks
 * what reached the simulator, which prompts came up, the log lines, the status flags and the
 * finished reports. initTestCase writes a configuration whose option tables put Cu K exactly on
 * mode borders, so later tests can predict prompts. Each test creates entries in the shared
 * ScheduleStore with makeEntry and edit, and only then starts them with run, which queues start on
 * the executor's thread. Tests then poll the rig's records with QTRY macros. The retake tests set
 * policy keys with setPolicy and use a scope guard to turn them off again.
 */
#include "execrig.h"

#include "blockfile.h"
#include "config.h"
#include "optiontables.h"
#include "schedulestore.h"
#include "units.h"
#include "xraydb.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

using Fields = QStringList;
using Entry = ScheduleStore::Id;

// QTest runs the private slots in the order they are declared: initTestCase once, then each test
// with cleanup after it. Every slot ending in _data supplies the rows for the test of the same
// name.
class tst_Exec : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void emptyAndUncheckedLists_data();
    void emptyAndUncheckedLists();
    void firstEntryWaitsForEveryPrompt();
    void sameSetupSendsNoMoves();
    void setupChanges_data();
    void setupChanges();
    void standardXanesAsksForBlocks();
    void userBlocks();
    void fileBlocksAreLoadedFirst();
    void blockFilesFromOlderWriters_data();
    void blockFilesFromOlderWriters();
    void blockFileReadFreshEachRun();
    void editSeenByLaterStages();
    void guiStallDelaysNoTick();
    void hungMoveWarns_data();
    void hungMoveWarns();
    void targetRestartDuringScan();
    void energyIsSentInKeVWhateverTheUnit();
    void darkModes_data();
    void darkModes();
    void newStartWaitsForRunningMeasurement();
    void resumeModes_data();
    void resumeModes();
    void resumeFromNextAfterLast();
    void errorEventsStop_data();
    void errorEventsStop();
    void remoteErrorOnlyShows();
    void elementBeyondTableIsNotRun();
    void unknownBlockDefinitionHolds();
    void controlCharactersNeverSent_data();
    void controlCharactersNeverSent();
    void textsTooLongNeverSent_data();
    void textsTooLongNeverSent();
    void promptTextsOutsideTables_data();
    void promptTextsOutsideTables();
    void runsOnTheGuiThreadToo();
    void errorRetakes_data();
    void errorRetakes();
    void stopCancelsRetake();
    void retakeWaitsForOpenPrompt();
    void targetRestartRetake();
    void beamLostDuringScan();
    void beamLostBeforeScanHolds();
    void busyRefusalWaitsAndTriesAgain();

private:
    // The helpers work on the store member, so every Entry they return is only meaningful for this
    // object's store.
    Entry makeEntry(const std::function<void(Fields &)> &change = {});
    ScheduleEntry value(Entry e) const;
    void edit(Entry e, const std::function<void(ScheduleEntry &)> &change);
    void run(ExecRig &rig, const QList<Entry> &list);
    QString gasText(const QString &from, const QString &to) const;
    QString modeText(bool hoc, int o, int n) const;
    QString startOf(Entry e) const;
    // The commands of the n-th measurement (up to and including its Start).
    static QStringList measurement(const QStringList &cmds, int n);

    // Sets the retake keys for one test; an empty value removes none but
    // sets the key's off value.
    static void setPolicy(const QString &onError, const QString &skip, const QString &onRestart = "0");

    // Holds the configuration file and the block files that tests write, and lives as long as the
    // test object.
    QTemporaryDir dir;
    // Set by initTestCase from the X-ray table. Both the mode borders in the configuration and the
    // expected prompt texts depend on it.
    double cuK = 0;   // eV
    // Nothing clears it between tests. Entries made by earlier tests stay in it, and each test
    // uses only the ids it created.
    ScheduleStore store;
};

// Declares the rig in the caller's scope and opens it. QSKIP and QFAIL return from the enclosing
// function, so these macros can only be used directly inside a test slot. A rig whose error ends
// in "is not built" skips the test instead of failing it.
#define OPEN_RIG(rig, ...) OPEN_RIG_WITH(rig, 0u, __VA_ARGS__)
#define OPEN_RIG_WITH(rig, stack, ...)                                       \
    ExecRig rig(stack);                                                      \
    if (!rig.open(__VA_ARGS__)) {                                            \
        if (rig.error.endsWith(QLatin1String("is not built")))               \
            QSKIP(qPrintable(rig.error));                                    \
        QFAIL(qPrintable(rig.error));                                        \
    }

void tst_Exec::initTestCase()
{
    // Later tests look up elements and edges in this table. Without it, cuK and the expected
    // prompts could not be computed.
    QVERIFY2(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")), "the built-in X-ray table");
    // The edge energy is multiplied by 1000 to get eV, the unit used by the mode tables below. The
    // range check that follows confirms the table's Cu K lies within 8900 to 9000 eV.
    cuK = xrayDataBase().element(QStringLiteral("Cu")).edges.at(0).energy * 1000;
    QVERIFY(cuK > 8900 && cuK < 9000);
    // Seventeen significant digits make the written text parse back to exactly the same double, so
    // cuK matches the mode borders exactly and does not fall just inside or just outside them.
    const QString exact = QString::number(cuK, 'g', 17);
    // Cu K sits exactly on the border of mirror modes 0 and 1 and on the
    // lower end of monochromator mode 0.
    const QStringList lines = {
        "Crystal \"Si(111)\" 3.1355316 4000 30000 Si111",
        "Crystal \"Si(311)\" 1.6375 7000 60000 Si311",
        "DARK \"-\" AUTO", "DARK Y YES", "DARK N NO",
        "TUNE \"-\" AUTO", "TUNE Y YES", "TUNE N NO",
        "SCAN_TYPE Quick Q", "SCAN_TYPE Step S",
        "MEAS_MODE Trans T", "MEAS_MODE Fluo F",
        "BLK_SETUP Standard S", "BLK_SETUP \"Def. File\" F", "BLK_SETUP \"Def. User\" U",
        "STD_TYPE XAFS", "STD_TYPE XANES", "STD_TYPE EXAFS",
        "Q_MEAS_MODE T 1", "Q_MEAS_MODE F 2", "S_MEAS_MODE T 0", "S_MEAS_MODE F 3",
        "HOCMode 0 4000 " + exact, "HOCMode 1 " + exact + " 15000", "HOCMode 2 15000 40000",
        "DefaultHOCMode 0",
        "MonoMode 0 " + exact + " 22000", "MonoMode 1 22000 60000", "DefaultMonoMode 0",
    };
    // The configuration is written to a file because config() is only loaded through readFile. The
    // clear call before it drops any keys left from earlier.
    const QString path = dir.filePath(QStringLiteral("test.cfg"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    f.close();
    config().clear();
    QVERIFY(config().readFile(path));
    // The tables are built from the keys just read. The counts checked after it confirm that all
    // three mirror modes and both monochromator modes were parsed.
    readOptionTables();
    QCOMPARE(hocModes().modes.size(), 3);
    QCOMPARE(monoModes().modes.size(), 2);
}

void tst_Exec::cleanup()
{
}

Entry tst_Exec::makeEntry(const std::function<void(Fields &)> &change)
{
    // The fields follow the order that fromFieldList reads. Tests change them by index: 0 is the
    // holder (changing it changes MoveSHolderTo), 4 is the data file, 5 and 6 are the element and
    // edge, 7 is dark, 10 to 13 are the scan, mode, block setup and type, 14 is the block file,
    // and 15 is the measuring times.
    Fields f = {"1", "S001", "Cu Reference", "", "Cu-0001.dat", "Cu", "K", "-", "-", "",
                "Quick", "Trans", "Standard", "XAFS", "MyBlock.prm", "300", "1", "eV"};
    if (change)
        change(f);
    ScheduleEntry e;
    QStringList errors, warnings;
    // Parse errors and warnings are dropped. A test that feeds bad fields sees the result only
    // through what the executor does with the entry.
    e.fromFieldList(f, errors, warnings);
    return store.add(e);
}

ScheduleEntry tst_Exec::value(Entry e) const
{
    ScheduleEntry v;
    // The result of get is not checked. The copy returned is the caller's own, and changes to it
    // reach the store only through edit.
    store.get(e, v);
    return v;
}

void tst_Exec::edit(Entry e, const std::function<void(ScheduleEntry &)> &change)
{
    // A read-modify-write through the store. The running executor reads its entries from the same
    // store, so an edit made during a run is visible to the executor's later stages.
    ScheduleEntry v = value(e);
    change(v);
    store.set(e, v);
}

void tst_Exec::run(ExecRig &rig, const QList<Entry> &list)
{
    // setStore runs on this thread before start is queued. The queued start runs later on the
    // executor's thread, so list is captured by value (it must outlive this call), while rig is
    // captured by reference because the test keeps it alive until the end.
    rig.exec.setStore(&store);
    rig.call([&rig, list] { rig.exec.start(list); });
}

QString tst_Exec::gasText(const QString &from, const QString &to) const
{
    // The exact text the executor shows when the element or edge changes. from and to are
    // "element-edge" names such as "Cu-K".
    return QStringLiteral("ICGases Changing.\nThe Target Edge is changing (from %1 to %2).\n"
                          "Do any action for that.\nThen Click Ok.").arg(from, to);
}

QString tst_Exec::modeText(bool hoc, int o, int n) const
{
    // The mirror (hoc) or monochromator table is chosen first, and both modes' bounds are
    // formatted with fmtG from it. For example, with hoc, o = 0 and n = 1, the text reads "from
    // Mode 0(4000[eV]-<cuK>[eV]) to Mode 1(<cuK>[eV]-15000[eV])".
    const SetupModeTable &t = hoc ? hocModes() : monoModes();
    return QStringLiteral("%1\nfrom Mode %2(%3[eV]-%4[eV]) to Mode %5(%6[eV]-%7[eV]).\n"
                          "Do any action for that.\nThen Click Ok.")
            .arg(hoc ? QStringLiteral("Higher Order Cut Mirror Mode Should Change")
                     : QStringLiteral("Monochromator Mode Should Change"),
                 QString::number(o), fmtG(t.modes.at(o).eLow), fmtG(t.modes.at(o).eHigh),
                 QString::number(n), fmtG(t.modes.at(n).eLow), fmtG(t.modes.at(n).eHigh));
}

QString tst_Exec::startOf(Entry e) const
{
    // The first block's start, as shown in the block unit. In eV this is the value written in the
    // log, and divided by 1000 it is the SetCurrentEnergy argument.
    return fmtG(value(e).activeBlocks().shownPosition(0));
}

QStringList tst_Exec::measurement(const QStringList &cmds, int n)
{
    // Returns the commands after the n-th "Start", up to and including the next one. For
    // {"A","Start","B","C","Start"}, n = 0 gives {"A","Start"} and n = 1 gives {"B","C","Start"}.
    // An n beyond the number of Starts gives an empty list.
    QStringList out;
    int seen = 0;
    for (const QString &c : cmds) {
        if (seen == n)
            out << c;
        // The count rises only on Start. For the n-th measurement, the break comes right after its
        // closing Start has been added.
        if (c == QLatin1String("Start") && ++seen > n)
            break;
    }
    return out;
}

void tst_Exec::emptyAndUncheckedLists_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<uint>("stackSize");
    // An empty list must still report finished once, with true.
    QTest::addRow("empty") << 0 << true << 0u;
    QTest::addRow("all unchecked") << 3 << false << 0u;
    // Each unchecked entry starts the next one at once: a long run of them
    // must not nest one call in the other (1 MB of stack would not hold it).
    QTest::addRow("long unchecked run") << 20000 << false << 1024u * 1024u;
}

void tst_Exec::emptyAndUncheckedLists()
{
    QFETCH(int, count);
    QFETCH(bool, checked);
    QFETCH(uint, stackSize);
    // Uses the row's stack size for the executor's thread. A size of 0 keeps the system default.
    OPEN_RIG_WITH(rig, stackSize)
    const Entry e = makeEntry();
    // The same entry id is repeated count times, so one flag makes every item in the list checked
    // or unchecked.
    edit(e, [checked](ScheduleEntry &v) { v.exec = checked; });
    QList<Entry> list;
    for (int i = 0; i < count; ++i)
        list << e;
    run(rig, list);
    // The long row needs this generous limit. The checks that follow require exactly one report,
    // true, with no entry run, no prompt and no command.
    QVERIFY2(rig.waitFinished(1, 60000), "the run did not end");
    QCOMPARE(rig.finished, QList<bool>({true}));
    QVERIFY(rig.executing.isEmpty());
    QVERIFY(rig.prompts.isEmpty());
    QVERIFY2(rig.commands().isEmpty(), qPrintable(rig.commands().join(" | ")));
}

void tst_Exec::firstEntryWaitsForEveryPrompt()
{
    OPEN_RIG(rig)
    rig.autoOk = false;
    const Entry e = makeEntry();
    run(rig, {e});

    // The first entry of a run asks all three setup questions, even though Cu-K to Cu-K and mode 0
    // to 0 change nothing.
    QTRY_COMPARE(rig.prompts.size(), 3);
    QCOMPARE(rig.prompts.at(0), gasText("Cu-K", "Cu-K"));
    QCOMPARE(rig.prompts.at(1), modeText(true, 0, 0));
    QCOMPARE(rig.prompts.at(2), modeText(false, 0, 0));
    QCOMPARE(rig.promptTypes, QList<int>({ChangeICGases, ChangeHOCMMode, ChangeMonoMode}));
    // The element and edge go out while the prompts are still open. Everything else waits until
    // all three are answered.
    QTRY_COMPARE(rig.commands(), QStringList({"SelectAtom 29", "SelectEdge 0"}));
    QTRY_VERIFY(rig.lit(ExecFlag::ICGasesChanging) && rig.lit(ExecFlag::HOCMChanging)
                && rig.lit(ExecFlag::MonoChanging));

    // Prompts can be answered in any order. Two answers out of three must still keep the run
    // waiting.
    rig.ok(ChangeMonoMode);
    rig.ok(ChangeICGases);
    QTRY_VERIFY(!rig.lit(ExecFlag::ICGasesChanging) && !rig.lit(ExecFlag::MonoChanging));
    QTest::qWait(150);   // proves that nothing more goes out while one prompt is open
    QCOMPARE(rig.commands().size(), 2);

    rig.ok(ChangeHOCMMode);
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const QString start = startOf(e);
    // SetCurrentEnergy is the start in eV divided by 1000, sent in keV. The single time "300" is
    // sent for measuring-time indices 0 to 3.
    QCOMPARE(rig.commands(),
             QStringList({"SelectAtom 29", "SelectEdge 0",
                          "SetCurrentEnergy " + fmtG(start.toDouble() / 1000), "MoveSHolderTo 1",
                          "SetXafsMode 1", "SelectXafsMeasMode 1", "SetXafsFileName Cu-0001.dat",
                          "SetXafsMeasComment Cu Reference", "SelectXafsMeasType 0", "GetBlockNum",
                          "SetMeasTime 0 300", "SetMeasTime 1 300", "SetMeasTime 2 300",
                          "SetMeasTime 3 300", "Start"}));
    QCOMPARE(rig.executing, QList<int>({0}));
    // What the entry changes is ordinary news: black, not the red of errors.
    QCOMPARE(rig.logLines,
             QStringList({QStringLiteral("#000000 ExecP = 0, new Start = %1, old Start = %1").arg(start),
                          "#000000 ExecP = 0, new Holder = 1, old Holder = 1"}));
}

void tst_Exec::sameSetupSendsNoMoves()
{
    OPEN_RIG(rig)
    const Entry a = makeEntry();
    // Only the data file differs, so nothing about the setup changes from the first entry to the
    // second.
    const Entry b = makeEntry([](Fields &f) { f[4] = "Cu-0002.dat"; });
    run(rig, {a, b});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // Only the first entry's three prompts: the second entry's setup matches, so it asks nothing.
    QCOMPARE(rig.prompts.size(), 3);
    QCOMPARE(rig.executing, QList<int>({0, 1}));
    const QStringList second = measurement(rig.commands(), 1);
    // In the second measurement, SelectAtom and SelectEdge are sent again, but SetXafsMode follows
    // directly: no energy or holder move is sent between them.
    QCOMPARE(second.mid(0, 5), QStringList({"SelectAtom 29", "SelectEdge 0", "SetXafsMode 1",
                                            "SelectXafsMeasMode 1", "SetXafsFileName Cu-0002.dat"}));
    QCOMPARE(second.last(), QStringLiteral("Start"));
}

void tst_Exec::setupChanges_data()
{
    QTest::addColumn<QStringList>("targets");   // "element edge [off]" per entry
    QTest::addColumn<QStringList>("prompts");   // after the first entry's three
    // Each row names targets as "element edge", with a third word marking the entry unchecked. The
    // prompts listed are the ones expected after the first entry's three.
    QTest::addRow("same edge") << QStringList({"Cu K", "Cu K"}) << QStringList();
    // Cu L3 lies in no mode: both tables fall back to their default, mode 0.
    QTest::addRow("other edge, default modes") << QStringList({"Cu K", "Cu L3"})
                                               << QStringList({gasText("Cu-K", "Cu-L3")});
    // Cu K is the upper end of mirror mode 0 and the lower end of mode 1.
    QTest::addRow("mode border") << QStringList({"Cu K", "Zn K"})
                                 << QStringList({gasText("Cu-K", "Zn-K"), modeText(true, 0, 1)});
    // Ag K, at about 25.5 keV, lies in mirror mode 2 (15000 to 40000) and mono mode 1 (22000 to
    // 60000), so all three prompts come up.
    QTest::addRow("all three") << QStringList({"Cu K", "Ag K"})
                               << QStringList({gasText("Cu-K", "Ag-K"), modeText(true, 0, 2),
                                               modeText(false, 0, 1)});
    // The unchecked Zn K entry is not run, yet the third entry's prompts compare against it: from
    // Zn-K and from mirror mode 1. The mono prompt does not appear because both edges share mono
    // mode 0.
    QTest::addRow("unchecked neighbour counts") << QStringList({"Cu K", "Zn K off", "Cu K"})
                                                << QStringList({gasText("Zn-K", "Cu-K"), modeText(true, 1, 0)});
}

void tst_Exec::setupChanges()
{
    QFETCH(QStringList, targets);
    QFETCH(QStringList, prompts);
    OPEN_RIG(rig)
    QList<Entry> list;
    for (const QString &t : targets) {
        const QStringList w = t.split(' ');
        const Entry e = makeEntry([&w](Fields &f) {
            f[5] = w.at(0);
            f[6] = w.at(1);
        });
        // An entry is checked only when the target has no third word.
        edit(e, [&w](ScheduleEntry &v) { v.exec = w.size() < 3; });
        list << e;
    }
    run(rig, list);
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // The first three prompts belong to the first entry and are checked elsewhere. This compares
    // only the ones that come after.
    QCOMPARE(rig.prompts.mid(3), prompts);
}

void tst_Exec::standardXanesAsksForBlocks()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry([](Fields &f) {
        f[13] = "XANES";
        // Gives two times. The expected SetMeasTime 0 2, 1 4, 2 4 shows the last time repeated for
        // the third index.
        f[15] = "2,4";
    });
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const QStringList cmds = rig.commands();
    // Everything from the measurement type up to Start is compared. A Standard XANES entry must
    // ask GetBlockNum before sending its times.
    const qsizetype at = cmds.indexOf("SelectXafsMeasType 3");
    QVERIFY2(at > 0, qPrintable(cmds.join(" | ")));
    QCOMPARE(cmds.mid(at), QStringList({"SelectXafsMeasType 3", "GetBlockNum", "SetMeasTime 0 2",
                                        "SetMeasTime 1 4", "SetMeasTime 2 4", "Start"}));
}

// A step entry with four hand-made blocks in eV: 8800, 8950, 9050, 9300, 9900.
static void fourUserBlocks(Fields &f)
{
    f[10] = "Step";
    f[12] = "U";
    f[15] = "2,4";
    f[16] = "4";
    // Each row's start plus its second figure times its third gives the next start: 8800 + 30×5 =
    // 8950, and 9300 + 60×10 = 9900, the end that userBlocks checks.
    f << "8800" << "30" << "5" << "8950" << "50" << "2" << "9050" << "50" << "5" << "9300" << "60" << "10";
}

static QStringList expectedUserBlocks(const ScheduleEntry &e)
{
    // Point counts are taken from the entry itself rather than written out, so the expectation
    // follows however the rows compute them.
    const QList<BlockRow> &rows = e.activeBlocks().rows;
    const QStringList starts = {"8800", "8950", "9050", "9300", "9900"};
    const QStringList times = {"2", "4", "4", "4"};
    QStringList out = {"SetBlockUnit 0", "SetBlockNum 4"};
    for (int i = 0; i < 4; ++i) {
        // Each block is sent as its start, the next block's start as its end, 0, its time and its
        // points. The times follow "2,4" with the last one repeated for blocks 2 and 3.
        out << QStringLiteral("SetBlock %1 %2 %3 0 %4 %5")
                        .arg(QString::number(i), starts.at(i), starts.at(i + 1), times.at(i),
                             fmtG(rows.at(i).points()));
    }
    // The data file name is sent again after the blocks, just before Start.
    out << "SetXafsFileName Cu-0001.dat" << "Start";
    return out;
}

void tst_Exec::userBlocks()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry(fourUserBlocks);
    // Confirms that the rows are in eV, so the expected starts can be written as plain eV figures.
    QVERIFY2(value(e).activeBlocks().unit == 0, "fixture: rows in eV");
    QCOMPARE(fmtG(value(e).activeBlocks().shownPosition(4)), QStringLiteral("9900"));
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const QStringList cmds = rig.commands();
    // The first two commands are the element and edge. The energy is the first start, 8800 eV,
    // sent as 8.8 keV.
    QCOMPARE(cmds.mid(2, 2), QStringList({"SetCurrentEnergy 8.8", "MoveSHolderTo 1"}));
    QCOMPARE(cmds.mid(4, 4), QStringList({"SetXafsMode 0", "SelectXafsMeasMode 0",
                                          "SetXafsFileName Cu-0001.dat", "SetXafsMeasComment Cu Reference"}));
    // From the ninth command onward, the blocks, file name and Start must match exactly.
    QCOMPARE(cmds.mid(8), expectedUserBlocks(value(e)));
}

void tst_Exec::energyIsSentInKeVWhateverTheUnit()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry(fourUserBlocks);
    // Shown in keV the first start reads 8.8; the monochromator still goes
    // to 8.8 keV, not to the shown value divided by 1000.
    edit(e, [](ScheduleEntry &v) { v.setBlockUnit(1); });
    QCOMPARE(fmtG(value(e).activeBlocks().shownPosition(0)), QStringLiteral("8.8"));
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const QStringList cmds = rig.commands();
    // With the unit in keV, both the energy and the block positions are sent as keV figures (8.8,
    // 8.95). The unit itself is announced as SetBlockUnit 1.
    QVERIFY2(cmds.contains("SetCurrentEnergy 8.8"), qPrintable(cmds.join('|')));
    QVERIFY2(cmds.contains("SetBlockUnit 1"), qPrintable(cmds.join('|')));
    QVERIFY2(cmds.contains("SetBlock 0 8.8 8.95 0 2 " + fmtG(value(e).activeBlocks().rows.at(0).points())),
             qPrintable(cmds.join('|')));
}

void tst_Exec::fileBlocksAreLoadedFirst()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry(fourUserBlocks);
    // The expectation is taken from the four blocks before they are saved, and those same four
    // must come back out of the file.
    const QStringList expected = expectedUserBlocks(value(e));
    const QString path = dir.filePath(QStringLiteral("four.prm"));
    QVERIFY(saveBlockFile(value(e), path));
    // Other blocks in the editor now: only the file's may be sent.
    edit(e, [&path](ScheduleEntry &v) {
        // Now the editor holds two blocks and the definition type points to the file, so sending
        // the in-memory blocks would fail the comparison.
        v.newRequestedBlocks(2);
        v.setBlockDefType(1);
        v.blockDefFile = path;
    });
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    QCOMPARE(rig.commands().mid(8), expected);
}

// Block files as the writer of the older layout left them, written here by
// hand: "N"/"B" carry what was on show; "QN"/"SN" and the times of "QB"/"SB"
// are remembered values, stale for the type on show.
void tst_Exec::blockFilesFromOlderWriters_data()
{
    QTest::addColumn<bool>("step");
    QTest::addColumn<QString>("name");      // as the entry names it
    QTest::addColumn<QString>("file");      // as it is on disk ("" for none)
    // The content is written only when file is not empty. The "missing file" row leaves nothing on
    // disk.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("sent");
    // Whether one red "Block definition file" line, naming the entry's path, is expected in the
    // log.
    QTest::addColumn<bool>("redLine");

    QTest::addRow("eV, step on show, stale SN and times")
            << true << "stale-sn.prm" << "stale-sn.prm"
            << QByteArray("N 3\nU 0\n"
                          "B 0 8700 40 2\nB 1 8950 100 2\nB 2 9050 50 4\nB 3 9300 0 0\n"
                          "QN 1\n"
                          "QB 0 8679 4665 300\nQB 1 10079 0 300\nQB 2 8979 0 300\nQB 3 8979 0 0\n"
                          "SN 4\n"
                          "SB 0 8700 40 1\nSB 1 8950 100 1\nSB 2 9050 50 1\nSB 3 9300 0 0\n")
            << QStringList({"SetBlockUnit 0", "SetBlockNum 3", "SetBlock 0 8700 8950 0 2 40",
                            "SetBlock 1 8950 9050 0 2 100", "SetBlock 2 9050 9300 0 4 50"})
            << false;
    // The N/B set with unit 1 is sent here, not the QN/QB or SN/SB values.
    QTest::addRow("keV, quick on show, stale QN and time")
            << false << "stale-qn.prm" << "stale-qn.prm"
            << QByteArray("N 1\nU 1\nB 0 8.7 1000 300\nB 1 9.7 0 0\n"
                          "QN 2\nQB 0 8.7 1000 60\nQB 1 9.7 0 0\n"
                          "SN 4\nSB 0 8.679 40 1\nSB 1 8.939 0 0\n")
            << QStringList({"SetBlockUnit 1", "SetBlockNum 1", "SetBlock 0 8.7 9.7 0 300 1000"})
            << false;
    // With no N/B lines, the SN/SB set is sent for this step entry.
    QTest::addRow("hand-written, matching neither set")
            << true << "hand.prm" << "hand.prm"
            << QByteArray("QN 1\nQB 0 8700 100 5\nQB 1 9000 0 0\n"
                          "SN 2\nSB 0 8800 20 2\nSB 1 8900 40 3\nSB 2 9100 0 0\n")
            << QStringList({"SetBlockUnit 0", "SetBlockNum 2", "SetBlock 0 8800 8900 0 2 20",
                            "SetBlock 1 8900 9100 0 3 40"})
            << false;
    // The entry names the file without a suffix, but only nosuffix.prm exists. The expected blocks
    // come from that file.
    QTest::addRow("name without suffix, saved as name.prm")
            << true << "nosuffix" << "nosuffix.prm"
            << QByteArray("N 2\nU 0\nB 0 8800 20 2\nB 1 8900 40 3\nB 2 9100 0 0\n"
                          "QN 1\nQB 0 8679 4665 300\nQB 1 10079 0 300\nQB 2 8979 0 0\n"
                          "SN 2\nSB 0 8800 20 2\nSB 1 8900 40 3\nSB 2 9100 0 0\n")
            << QStringList({"SetBlockUnit 0", "SetBlockNum 2", "SetBlock 0 8800 8900 0 2 20",
                            "SetBlock 1 8900 9100 0 3 40"})
            << false;
    // The entry's own four blocks go out, and the log says why.
    QTest::addRow("missing file") << true << "missing.prm" << "" << QByteArray()
            << QStringList({"SetBlockUnit 0", "SetBlockNum 4", "SetBlock 0 8800 8950 0 2 30",
                            "SetBlock 1 8950 9050 0 4 50", "SetBlock 2 9050 9300 0 4 50",
                            "SetBlock 3 9300 9900 0 4 60"})
            << true;
    // A unit figure the executor refuses: it falls back to the entry's own four blocks, as in the
    // missing-file row, and logs the red line.
    QTest::addRow("unit out of range refused") << true << "badunit.prm" << "badunit.prm"
            << QByteArray("N 1\nU 7\nB 0 1 10 1\nB 1 2 0 0\nSN 1\nSB 0 1 10 1\nSB 1 2 0 0\n")
            << QStringList({"SetBlockUnit 0", "SetBlockNum 4", "SetBlock 0 8800 8950 0 2 30",
                            "SetBlock 1 8950 9050 0 4 50", "SetBlock 2 9050 9300 0 4 50",
                            "SetBlock 3 9300 9900 0 4 60"})
            << true;
}

void tst_Exec::blockFilesFromOlderWriters()
{
    QFETCH(bool, step);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, sent);
    QFETCH(bool, redLine);
    OPEN_RIG(rig)
    if (!file.isEmpty()) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    const QString path = dir.filePath(name);
    // Block setup "F" takes the blocks from the file at field 14. Non-step rows keep the quick
    // entry that makeEntry builds by default.
    const Entry e = makeEntry([step, &path](Fields &f) {
        if (step)
            fourUserBlocks(f);
        f[12] = "F";
        f[14] = path;
    });
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    QStringList blocks;
    // Filtering on the prefix also keeps SetBlockUnit and SetBlockNum, which the expected lists
    // include.
    for (const QString &c : rig.commands()) {
        if (c.startsWith(QLatin1String("SetBlock")))
            blocks << c;
    }
    QCOMPARE(blocks, sent);
    const QStringList red = rig.logLines.filter(QStringLiteral("#ff0000 ExecP = 0, Block definition file"));
    QCOMPARE(red.size(), redLine ? 1 : 0);
    if (redLine)
        QVERIFY2(red.first().contains(path), qPrintable(red.first()));
}

void tst_Exec::blockFileReadFreshEachRun()
{
    OPEN_RIG(rig)
    const QString path = dir.filePath(QStringLiteral("fresh.prm"));
    auto write = [&path](const QByteArray &content) {
        QFile f(path);
        // Truncate matters: without it, a shorter second content would leave tail bytes of the
        // first in the file.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    };
    QVERIFY(write("SN 1\nSB 0 8800 20 2\nSB 1 8900 0 0\n"));
    const Entry e = makeEntry([&path](Fields &f) {
        fourUserBlocks(f);
        f[12] = "F";
        f[14] = path;
    });
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    QVERIFY2(rig.commands().contains("SetBlock 0 8800 8900 0 2 20"), qPrintable(rig.commands().join('|')));

    // Only the file changes between the two runs, so the second measurement must show the new
    // block (8700 to 9200, time 3, 50 points).
    QVERIFY(write("SN 1\nSB 0 8700 50 3\nSB 1 9200 0 0\n"));
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true, true}));
    QVERIFY2(measurement(rig.commands(), 1).contains("SetBlock 0 8700 9200 0 3 50"),
             qPrintable(measurement(rig.commands(), 1).join('|')));
}

// The operator edits the entry while it waits at its prompts: the later
// stages send the new values.
void tst_Exec::editSeenByLaterStages()
{
    OPEN_RIG(rig)
    rig.autoOk = false;
    const Entry e = makeEntry();
    run(rig, {e});
    QTRY_COMPARE(rig.prompts.size(), 3);
    edit(e, [](ScheduleEntry &v) {
        v.dataFile = QStringLiteral("edited.dat");
        v.holderNo = QStringLiteral("7");
    });
    rig.ok(ChangeICGases);
    rig.ok(ChangeHOCMMode);
    rig.ok(ChangeMonoMode);
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const QStringList cmds = rig.commands();
    QVERIFY2(cmds.contains("MoveSHolderTo 7") && cmds.contains("SetXafsFileName edited.dat"),
             qPrintable(cmds.join('|')));
}

// The window's thread is blocked for 100 ms at a time while a run goes on:
// the executor never waits for it inside a tick.
void tst_Exec::guiStallDelaysNoTick()
{
    OPEN_RIG(rig)
    QList<Entry> list;
    for (int i = 0; i < 6; ++i)
        list << makeEntry([i](Fields &f) { f[0] = QString::number(i + 1); });
    QTimer stall;
    stall.setInterval(120);
    // The timer runs on this thread, so each timeout blocks this thread's event loop, and with it
    // the rig's recording, for 100 ms out of every 120.
    connect(&stall, &QTimer::timeout, &stall, [] { QThread::msleep(100); });
    // The longest tick is measured from here on only, so earlier activity cannot count toward it.
    rig.exec.resetMaxTick();
    stall.start();
    run(rig, list);
    QVERIFY2(rig.waitFinished(1, 60000), "the run did not end");
    stall.stop();
    QCOMPARE(rig.finished, QList<bool>({true}));
    // The limit is 20 ms, written in nanoseconds as 20 × 1000 × 1000. Each 100 ms stall is five
    // times longer, so a tick that waited on this thread would fail the check.
    QVERIFY2(rig.exec.maxTickNs() < 20 * 1000 * 1000,
             qPrintable(QStringLiteral("longest tick %1 ms").arg(rig.exec.maxTickNs() / 1e6)));
}

// A move that never ends: the wait goes on (no time limit), but once it has
// lasted far longer than expected the executor says so, once, and sends
// nothing meanwhile.
void tst_Exec::hungMoveWarns_data()
{
    QTest::addColumn<bool>("planned");
    QTest::addColumn<bool>("targetReady");
    // Rows vary whether the moves have a planned duration and whether the measurement program is
    // marked connected. That choice decides which tail the warning ends with.
    QTest::addRow("no plan: STALL_WARNING_MIN") << false << true;
    QTest::addRow("three times the plan's figure") << true << true;
    QTest::addRow("measurement program not there") << true << false;
}

void tst_Exec::hungMoveWarns()
{
    QFETCH(bool, planned);
    QFETCH(bool, targetReady);
    // Lowered before the rig opens. The planned row raises it again, so there the warning can only
    // come from the plan's figure.
    config().set(QStringLiteral("STALL_WARNING_MIN"), QStringLiteral("0.01"), QStringLiteral("0.01"));
    OPEN_RIG(rig, {"--hang-move"})
    rig.call([&rig, targetReady] { rig.exec.setTargetIsReady(targetReady); });
    if (planned) {
        // Moves planned at 0.2 s: the warning comes after the 1 s floor.
        QList<double> stages(10, 0.0);
        // A planned duration of 0.2 s for stage 2 of the entry at list position 0. The other
        // stages have no estimate.
        stages[2] = 0.2;
        const QHash<int, QList<double>> estimates{{0, stages}};
        config().set(QStringLiteral("STALL_WARNING_MIN"), QStringLiteral("1000"), QStringLiteral("1000"));
        rig.call([&rig, estimates] { rig.exec.setStageEstimates(estimates); });
    }
    const Entry e = makeEntry();
    run(rig, {e});
    QTRY_VERIFY(rig.commands().contains("MoveSHolderTo 1"));
    // The command count once the hung move has gone out. No further command may be added while the
    // executor waits.
    const int sent = int(rig.commands().size());
    QTRY_COMPARE_WITH_TIMEOUT(rig.stalls.size(), 1, 10000);
    // The entry as the operator sees it, the time waited and the plan's figure.
    const QString stall = rig.stalls.first();
    QVERIFY2(stall.startsWith("Entry 1 (") && stall.contains("), Move Mono. and S. Holder: waiting "),
             qPrintable(stall));
    // The not-connected tail takes precedence over the planned one. Only a connected target with
    // no plan gets the "may never end" tail.
    const QString tail = !targetReady ? QStringLiteral("but the measurement program is not connected: its event "
                                                       "cannot arrive until it is back.")
                         : planned    ? QStringLiteral(", expected about 0.2 s")
                                      : QStringLiteral(" for the monochromator move; it may never end.");
    QVERIFY2(stall.endsWith(tail), qPrintable(stall));
    // The warning is also logged, exactly once.
    QVERIFY(rig.logLines.filter("Move Mono. and S. Holder: waiting ").size() == 1);
    QTest::qWait(300);   // proves that the warning comes once and nothing goes out meanwhile
    QCOMPARE(rig.stalls.size(), 1);
    QCOMPARE(int(rig.commands().size()), sent);
    QVERIFY(rig.finished.isEmpty());
    // stop(true) ends the hung wait, and the run then reports finished as true.
    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // Restores the value the remaining tests run with.
    config().set(QStringLiteral("STALL_WARNING_MIN"), QStringLiteral("30"), QStringLiteral("30"));
}

// The measurement program restarts while a scan runs: its end may never
// come. The executor keeps waiting, says so, and sends nothing; Stop and
// Resume from the entry's beginning measure it again.
void tst_Exec::targetRestartDuringScan()
{
    // This time scale keeps the scan running long enough to kill the simulator in the middle of
    // it.
    OPEN_RIG(rig, {"--time-scale", "1"})
    const Entry e = makeEntry();
    run(rig, {e});
    QTRY_VERIFY_WITH_TIMEOUT(rig.lit(ExecFlag::InXAFSMeas) && rig.commands().endsWith("Start"), 20000);
    QVERIFY2(rig.restartSim(), qPrintable(rig.error));
    // Two doubts are expected: one when the program disappears and one when it comes back.
    QTRY_COMPARE_WITH_TIMEOUT(rig.doubts.size(), 2, 15000);
    QVERIFY2(rig.doubts.at(0).startsWith("The measurement program left during In Meas.: the end of that scan "
                                         "may never come."),
             qPrintable(rig.doubts.at(0)));
    QCOMPARE(rig.doubts.at(1), QStringLiteral("The measurement program restarted during In Meas.: the end of that "
                                              "scan may never come. Stop, then Resume with This(Begin) to measure "
                                              "the entry again."));
    QVERIFY(rig.finished.isEmpty());
    QTest::qWait(200);   // proves that nothing goes out while the executor waits
    // SelectAtom 29 was already sent by the first measurement, so this check holds only if at most
    // one Start has gone out.
    QVERIFY2(!rig.commands().contains("SelectAtom 29") || rig.commands().count("Start") <= 1,
             qPrintable(rig.commands().join('|')));
    const int before = int(rig.commands().count("Start"));

    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // FromInit runs the entry again from its beginning: one more Start must follow.
    rig.call([&rig] { rig.exec.resume(Exec::FromInit); });
    QTRY_COMPARE_WITH_TIMEOUT(rig.commands().count("Start"), before + 1, 20000);
    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true, true}));
}

void tst_Exec::darkModes_data()
{
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QStringList>("sent");
    // "-" sends nothing beyond the measurement. "Y" measures dark first. "N" only sets the dark
    // mode. Each list is what must come between the last measuring time and Start.
    QTest::addRow("as needed") << "-" << QStringList();
    QTest::addRow("always") << "Y" << QStringList({"SetMeasDarkTime 10", "MeasDark", "SetMeasDarkMode 1"});
    QTest::addRow("never") << "N" << QStringList({"SetMeasDarkMode 1"});
}

void tst_Exec::darkModes()
{
    QFETCH(QString, dark);
    QFETCH(QStringList, sent);
    OPEN_RIG(rig)
    const bool measures = sent.contains("MeasDark");
    if (measures)
        rig.dropEvents << "EvEndDarkMeas";
    const Entry e = makeEntry([&dark](Fields &f) { f[7] = dark; });
    run(rig, {e});
    if (measures) {
        QTRY_VERIFY(rig.commands().endsWith("SetMeasDarkMode 1"));
        QTRY_VERIFY(rig.lit(ExecFlag::DarkMeasuring));
        QTest::qWait(100);   // proves that Start waits for the end of the dark measurement
        QVERIFY(!rig.commands().contains("Start"));
        // Does what the held-back event would have done, which releases Start.
        rig.call([&rig] { rig.exec.setInDarkMeas(false); });
    }
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const QStringList cmds = rig.commands();
    // Everything after the last measuring time is compared, with Start at the end.
    const qsizetype from = cmds.indexOf("SetMeasTime 3 300") + 1;
    QCOMPARE(cmds.mid(from), sent + QStringList({"Start"}));
}

void tst_Exec::newStartWaitsForRunningMeasurement()
{
    OPEN_RIG(rig)
    rig.dropEvents << "EvEndQMeas";
    const Entry e = makeEntry();
    run(rig, {e});
    QTRY_VERIFY(rig.commands().endsWith("Start"));
    QTRY_VERIFY(rig.lit(ExecFlag::InXAFSMeas));
    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));

    run(rig, {e});
    // The second run reports entry 0 as executing but holds before sending anything: 15 commands
    // is exactly the first measurement, and no new prompt is added.
    QTRY_COMPARE(rig.executing, QList<int>({0, 0}));
    QTest::qWait(150);   // proves that the new run holds at stage 0
    QCOMPARE(rig.commands().size(), 15);
    QVERIFY(rig.prompts.size() == 3);

    // Clearing the flag lets the held run continue. Its commands must equal the first
    // measurement's.
    rig.call([&rig] { rig.exec.setInXafsMeas(false); });
    QTRY_COMPARE(rig.finished, QList<bool>({true, true}));
    QCOMPARE(measurement(rig.commands(), 1), measurement(rig.commands(), 0));
}

void tst_Exec::resumeModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QList<int>>("executing");
    // FromHere holds for the lit measurement flag, then measures entry 0 again and goes on to
    // entry 1. FromInit does the same without holding. FromNext goes straight to entry 1.
    QTest::addRow("this, here") << int(Exec::FromHere) << true << QList<int>({0, 0, 1});
    QTest::addRow("this, begin") << int(Exec::FromInit) << false << QList<int>({0, 0, 1});
    QTest::addRow("next") << int(Exec::FromNext) << false << QList<int>({0, 1});
}

void tst_Exec::resumeModes()
{
    QFETCH(int, mode);
    QFETCH(bool, holds);
    QFETCH(QList<int>, executing);
    OPEN_RIG(rig)
    rig.dropEvents << "EvEndQMeas";
    const Entry a = makeEntry();
    const Entry b = makeEntry([](Fields &f) { f[0] = "2"; });
    run(rig, {a, b});
    QTRY_VERIFY(rig.commands().endsWith("Start"));
    QTRY_VERIFY(rig.lit(ExecFlag::InXAFSMeas));
    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));

    const auto m = Exec::ResumeMode(mode);
    rig.call([&rig, m] { rig.exec.resume(m); });
    if (holds) {
        QTRY_COMPARE(rig.executing, QList<int>({0, 0}));
        QTest::qWait(150);   // proves that the measurement flag still holds the entry
        QCOMPARE(rig.commands().size(), 15);
        rig.call([&rig] { rig.exec.setInXafsMeas(false); });
    }
    QTRY_COMPARE(rig.finished, QList<bool>({true, true}));
    QCOMPARE(rig.executing, executing);
    const QStringList cmds = rig.commands();
    // Each executing report produces exactly one Start, so the two counts must agree.
    QCOMPARE(cmds.count("Start"), int(executing.size()));
    // Entry b was made with holder 2, so its measurement is the one that moves to holder 2.
    QVERIFY2(measurement(cmds, int(executing.size()) - 1).contains("MoveSHolderTo 2"),
             "the last measurement is the second entry's");
}

void tst_Exec::resumeFromNextAfterLast()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry();
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    const int sent = int(rig.commands().size());
    // Resuming from the next entry after the list's last one ends at once: finished is reported
    // again, with no new entry and no command.
    rig.call([&rig] { rig.exec.resume(Exec::FromNext); });
    QTRY_COMPARE(rig.finished, QList<bool>({true, true}));
    QCOMPARE(rig.executing, QList<int>({0}));
    QCOMPARE(int(rig.commands().size()), sent);
}

void tst_Exec::errorEventsStop_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("indicator");
    QTest::addColumn<QString>("message");
    // As the rows bear out, the number lists which Start attempts the simulator fails, counted
    // from 1.
    QTest::addRow("start fails") << QStringList({"--fail-start", "1"}) << int(ExecFlag::ErrStartingXafsMeas)
                                 << "Measurement could not be started (simulated fault)";
    // A failed holder move lights its own flag and gives no error text.
    QTest::addRow("holder move fails") << QStringList({"--fail-move", "1"}) << int(ExecFlag::ErrSHolderMove) << "";
}

void tst_Exec::errorEventsStop()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, indicator);
    QFETCH(QString, message);
    OPEN_RIG(rig, simArgs)
    const Entry a = makeEntry();
    const Entry b = makeEntry([](Fields &f) { f[0] = "2"; });
    run(rig, {a, b});
    // Without retake keys, an error ends the run with false after the first entry, and the second
    // entry is never started.
    QTRY_COMPARE(rig.finished, QList<bool>({false}));
    QCOMPARE(rig.executing, QList<int>({0}));
    QTRY_VERIFY2(rig.lit(ExecFlag(indicator)), qPrintable(QString::number(indicator)));
    QTRY_VERIFY(!rig.lit(ExecFlag::InXAFSMeas));
    QCOMPARE(rig.errMsg.trimmed(), message);
    QTest::qWait(100);   // proves that the second entry is not started
    QCOMPARE(rig.commands().count("SelectAtom 29"), 1);
    // Without the retake keys an error stops the run as it always did.
    QVERIFY(rig.retakes.isEmpty());
    QVERIFY(rig.failed.isEmpty());
    QVERIFY(rig.summaries.isEmpty());
}

void tst_Exec::remoteErrorOnlyShows()
{
    OPEN_RIG(rig)
    // An unknown element: SelectAtom carries 0, which the target refuses.
    const Entry e = makeEntry([](Fields &f) { f[5] = "Xx"; });
    run(rig, {e});
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    QCOMPARE(rig.commands().value(0), QStringLiteral("SelectAtom 0"));
    // The refusal only lights the remote-error flag and shows the target's text. The run still
    // goes on to Start and ends with true.
    QTRY_VERIFY(rig.lit(ExecFlag::ErrRemote));
    QVERIFY2(rig.errRemoteMsg.contains("SelectAtom"),
             qPrintable(rig.errRemoteMsg));
    QVERIFY(rig.commands().endsWith("Start"));
}

void tst_Exec::elementBeyondTableIsNotRun()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry();
    // Element number 120 lies outside the table, so the entry's atomic number comes out as -1.
    edit(e, [](ScheduleEntry &v) { v.targetElm = "120"; });
    QCOMPARE(value(e).targetAtomicNumber(), -1);
    run(rig, {e});
    // The run ends false before any prompt or command, leaving a single log line that gives the
    // reason.
    QTRY_COMPARE(rig.finished, QList<bool>({false}));
    QVERIFY(rig.prompts.isEmpty());
    QVERIFY(rig.commands().isEmpty());
    QCOMPARE(rig.logLines.size(), 1);
    QVERIFY2(rig.logLines.at(0).contains("beyond the element table"), qPrintable(rig.logLines.at(0)));
}

void tst_Exec::controlCharactersNeverSent_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("whileWaiting");   // typed in while the first entry's prompts wait

    // The explicit length 7 keeps the NUL and the characters after it. Without it, the text would
    // end at the NUL.
    QTest::addRow("NUL in the data file") << "File Name" << QString::fromUtf8("Cu\0.dat", 7) << false;
    QTest::addRow("NULs as holder") << "Holder No." << QString(3, QChar(0)) << false;
    QTest::addRow("tab in the comment") << "Sample Description/Comment" << "a\tb" << false;
    // Sent as is, the line break would split the comment into a second command, GetBlockNum. A
    // later check allows that command only once.
    QTest::addRow("line break in the comment") << "Sample Description/Comment" << "x\nGetBlockNum" << false;
    // In this row the first entry is spoiled after its prompts are up, so only its element and
    // edge have gone out.
    QTest::addRow("typed in during the prompts") << "File Name" << "late\r.dat" << true;
}

// A field with a control character would end or corrupt the command line it
// goes in: nothing of it goes out, and the run stops naming the field.
void tst_Exec::controlCharactersNeverSent()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, whileWaiting);

    OPEN_RIG(rig)
    rig.autoOk = !whileWaiting;
    const Entry first = makeEntry();
    const Entry second = makeEntry([](Fields &f) { f[0] = "2"; });
    auto spoil = [&field, &value](ScheduleEntry &v) {
        if (field == QLatin1String("File Name"))
            v.dataFile = value;
        else if (field == QLatin1String("Holder No."))
            v.holderNo = value;
        else
            v.comment = value;
    };
    // The spoiled entry is the first one when the edit comes during its prompts, and the second
    // one otherwise. In the second case, the first entry runs in full.
    const Entry bad = whileWaiting ? first : second;
    if (!whileWaiting)
        edit(bad, spoil);
    run(rig, {first, second});
    if (whileWaiting) {
        QTRY_COMPARE(rig.prompts.size(), 3);
        edit(bad, spoil);
        rig.ok(ChangeICGases);
        rig.ok(ChangeHOCMMode);
        rig.ok(ChangeMonoMode);
    }
    QTRY_COMPARE(rig.finished, QList<bool>({false}));
    const QStringList cmds = rig.commands();
    for (const QString &c : cmds) {
        // Every character of every command is checked, whichever field was spoiled.
        for (const QChar ch : c)
            QVERIFY2(ch.category() != QChar::Other_Control, qPrintable(cmds.join('|')));
    }
    // The first entry ran whole; the spoilt one sent nothing (or, spoilt
    // during its prompts, nothing after the element and edge of stage 1).
    if (whileWaiting)
        QCOMPARE(cmds, QStringList({"SelectAtom 29", "SelectEdge 0"}));
    else
        QVERIFY2(cmds.endsWith("Start") && cmds.count("Start") == 1, qPrintable(cmds.join('|')));
    // The only GetBlockNum allowed is the first entry's own one.
    QVERIFY(!cmds.contains("GetBlockNum") || cmds.count("GetBlockNum") == 1);
    // The run's last log line must name the spoiled field.
    QVERIFY2(!rig.logLines.isEmpty() && rig.logLines.constLast().contains(field + " holds a control character"),
             qPrintable(rig.logLines.join('|')));
}

void tst_Exec::textsTooLongNeverSent_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("whileWaiting");   // typed in while the first entry's prompts wait

    QTest::addRow("comment") << "Sample Description/Comment" << false;
    QTest::addRow("data file") << "File Name" << false;
    QTest::addRow("holder") << "Holder No." << false;
    QTest::addRow("comment typed in during the prompts") << "Sample Description/Comment" << true;
}

// A text longer than a STARS line carries would make the server drop the
// client: nothing of the entry goes out, and the run stops naming the field.
void tst_Exec::textsTooLongNeverSent()
{
    QFETCH(QString, field);
    QFETCH(bool, whileWaiting);

    OPEN_RIG(rig)
    rig.autoOk = !whileWaiting;
    const Entry first = makeEntry();
    const Entry second = makeEntry([](Fields &f) { f[0] = "2"; });
    auto spoil = [&field](ScheduleEntry &v) {
        // 70000 characters, far more than a command line carries.
        const QString text(70000, QLatin1Char('x'));
        if (field == QLatin1String("File Name"))
            v.dataFile = text;
        else if (field == QLatin1String("Holder No."))
            v.holderNo = text;
        else
            v.comment = text;
    };
    const Entry bad = whileWaiting ? first : second;
    if (!whileWaiting)
        edit(bad, spoil);
    run(rig, {first, second});
    if (whileWaiting) {
        QTRY_COMPARE(rig.prompts.size(), 3);
        edit(bad, spoil);
        rig.ok(ChangeICGases);
        rig.ok(ChangeHOCMMode);
        rig.ok(ChangeMonoMode);
    }
    QTRY_COMPARE(rig.finished, QList<bool>({false}));
    const QStringList cmds = rig.commands();
    for (const QString &c : cmds)
        QVERIFY2(c.size() < ScheduleEntry::maxSentTextLength, qPrintable(c.left(80)));
    if (whileWaiting)
        QCOMPARE(cmds, QStringList({"SelectAtom 29", "SelectEdge 0"}));
    else
        QVERIFY2(cmds.endsWith("Start") && cmds.count("Start") == 1, qPrintable(cmds.join('|').left(2000)));
    QVERIFY2(!rig.logLines.isEmpty()
                     && rig.logLines.constLast().contains(field + " is longer than a command line carries"),
             qPrintable(rig.logLines.join('|').left(2000)));
}

void tst_Exec::unknownBlockDefinitionHolds()
{
    OPEN_RIG(rig)
    const Entry e = makeEntry();
    // A definition type the executor does not know: it stays at the block stage, sending nothing.
    edit(e, [](ScheduleEntry &v) { v.setBlockDefType(-1); });
    QStringList stages;
    // Stage names are queued to this thread and recorded in order. The repeated "Setting Block
    // Params" entries show the executor returning to that stage without moving on.
    connect(&rig.exec, &Exec::currentStage, &rig, [&stages](const QString &s) { stages << s; },
            Qt::QueuedConnection);
    run(rig, {e});
    QTRY_VERIFY(rig.commands().endsWith("SetXafsMeasComment Cu Reference"));
    QTRY_VERIFY(stages.count("Setting Block Params") >= 3);
    // Eight commands is everything up to and including the comment. No block command or Start
    // follows.
    QVERIFY2(rig.commands().size() == 8, qPrintable(rig.commands().join(" | ")));
    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // After stop, the last stage reported is the idle one.
    QTRY_COMPARE(stages.last(), QStringLiteral("Not In Exec"));
}

void tst_Exec::promptTextsOutsideTables_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("o");
    QTest::addColumn<QString>("text");
    const QString cu = fmtG(cuK);
    // Edge index 7 has no name, so the target is shown as "Cu-?".
    QTest::addRow("edge index beyond the names") << int(ChangeICGases) << 7 << 0
            << gasText("Cu-K", "Cu-?");
    // A mode outside the table shows "-" for both of its bounds. The argument n is the new mode
    // and o the old one.
    QTest::addRow("mirror mode beyond the table") << int(ChangeHOCMMode) << 5 << 0
            << "Higher Order Cut Mirror Mode Should Change\nfrom Mode 0(4000[eV]-" + cu
               + "[eV]) to Mode 5(-[eV]--[eV]).\nDo any action for that.\nThen Click Ok.";
    QTest::addRow("negative mono mode") << int(ChangeMonoMode) << 1 << -1
            << "Monochromator Mode Should Change\nfrom Mode -1(-[eV]--[eV]) to Mode 1(22000[eV]-60000[eV])."
               "\nDo any action for that.\nThen Click Ok.";
}

void tst_Exec::promptTextsOutsideTables()
{
    QFETCH(int, kind);
    QFETCH(int, n);
    QFETCH(int, o);
    QFETCH(QString, text);
    // This executor stays on this thread without setup. The change functions are called directly,
    // so the spy sees the prompt signal at once.
    Exec exec;
    QSignalSpy prompt(&exec, &Exec::newPrompt);
    const aAtom cu = xrayDataBase().element(QStringLiteral("Cu"));
    if (kind == ChangeICGases)
        exec.changeSetupICGases(cu, cu, n, o);
    else if (kind == ChangeHOCMMode)
        exec.changeSetupHOCMMode(n, o);
    else
        exec.changeSetupMonoMode(n, o);
    QCOMPARE(prompt.count(), 1);
    QCOMPARE(prompt.at(0).at(0).toString(), text);
    QCOMPARE(prompt.at(0).at(1).value<PromptType>(), PromptType(kind));
}

// An executor left on the GUI thread reads its entries from the store as well.
void tst_Exec::runsOnTheGuiThreadToo()
{
    Exec exec;
    exec.setStore(&store);
    // With no client, commands are seen only through the sendCmd signal. The string passed here
    // becomes each command's destination.
    exec.setup(nullptr, QStringLiteral("Zoltrec.remote"));
    QSignalSpy finished(&exec, &Exec::finished);
    QSignalSpy commands(&exec, &Exec::sendCmd);
    const Entry a = makeEntry();
    const Entry b = makeEntry();
    edit(b, [](ScheduleEntry &v) { v.exec = false; });
    exec.start({b});
    // A list with only an unchecked entry finishes within start itself on this thread.
    QCOMPARE(finished.count(), 1);
    exec.start({a});
    QTRY_VERIFY(commands.count() >= 2);
    // The sendCmd arguments are an empty first string, the destination, then the command text.
    QCOMPARE(commands.at(0).at(2).toString(), QStringLiteral("SelectAtom 29"));
    QCOMPARE(commands.at(0).at(1).toString(), QStringLiteral("Zoltrec.remote"));
    QVERIFY(commands.at(0).at(0).toString().isEmpty());
    // stop reports the second finished before it returns.
    exec.stop(true);
    QCOMPARE(finished.count(), 2);
}

void tst_Exec::setPolicy(const QString &onError, const QString &skip, const QString &onRestart)
{
    // Each key is given the same value for both arguments of set.
    config().set(QStringLiteral("RETAKE_ON_ERROR"), onError, onError);
    config().set(QStringLiteral("SKIP_FAILED"), skip, skip);
    config().set(QStringLiteral("RETAKE_ON_TARGET_RESTART"), onRestart, onRestart);
    // Retakes follow after 0.05 s, so they come quickly. stopCancelsRetake overrides this after
    // calling setPolicy.
    config().set(QStringLiteral("RETAKE_DELAY_S"), QStringLiteral("0.05"), QStringLiteral("0.05"));
}

void tst_Exec::errorRetakes_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("onError");
    QTest::addColumn<QString>("skip");
    QTest::addColumn<QStringList>("retakes");
    QTest::addColumn<QList<int>>("failed");
    QTest::addColumn<QList<int>>("executing");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("summary");

    // Start 1 fails and the retake (start 2) succeeds. Entry 1 is then measured by start 3.
    QTest::addRow("one retake, then measured")
            << QStringList({"--fail-start", "1"}) << "1" << "0" << QStringList({"0/1/error"}) << QList<int>()
            << QList<int>({0, 0, 1}) << 3 << "";
    // Starts 1 and 2 both fail. After its one retake, entry 0 is given up because skip is on, and
    // entry 1 is measured by start 3.
    QTest::addRow("fails twice: one retake, then given up, next entry runs")
            << QStringList({"--fail-start", "1,2"}) << "1" << "1" << QStringList({"0/1/error"}) << QList<int>({0})
            << QList<int>({0, 0, 1}) << 3 << "1 measured, 1 failed (entries 1)";
    // Start 2 belongs to entry 1. With no retakes it is given up at once, and a third entry,
    // measured by start 3, shows that the run goes on.
    QTest::addRow("no retakes, given up at once")
            << QStringList({"--fail-start", "2"}) << "0" << "1" << QStringList() << QList<int>({1})
            << QList<int>({0, 1, 2}) << 3 << "2 measured, 1 failed (entries 2)";
    // Entry 0 fails twice, uses both its retakes and succeeds on start 3. Start 4 fails entry 1,
    // whose own count starts again at 1, and start 5 succeeds.
    QTest::addRow("two retakes, counted per entry")
            << QStringList({"--fail-start", "1,2,4"}) << "2" << "0"
            << QStringList({"0/1/error", "0/2/error", "1/1/error"}) << QList<int>() << QList<int>({0, 0, 0, 1, 1})
            << 5 << "";
}

void tst_Exec::errorRetakes()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, onError);
    QFETCH(QString, skip);
    QFETCH(QStringList, retakes);
    QFETCH(QList<int>, failed);
    QFETCH(QList<int>, executing);
    QFETCH(int, starts);
    QFETCH(QString, summary);
    setPolicy(onError, skip);
    // Turns the keys off on every exit from the test, including a failed check.
    auto reset = qScopeGuard([] { setPolicy("0", "0"); });
    OPEN_RIG(rig, simArgs)
    QList<Entry> list = {makeEntry(), makeEntry([](Fields &f) { f[0] = "2"; })};
    // The third entry is added only for the row that expects it to run.
    if (executing.endsWith(2))
        list << makeEntry([](Fields &f) { f[0] = "3"; });
    run(rig, list);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 20000);
    QCOMPARE(rig.retakes, retakes);
    QCOMPARE(rig.failed, failed);
    QCOMPARE(rig.executing, executing);
    QCOMPARE(rig.commands().count("Start"), starts);
    if (!failed.isEmpty())
        QVERIFY2(rig.failReasons.at(0).startsWith("EvErrStartXAFSMeas: "), qPrintable(rig.failReasons.at(0)));
    if (summary.isEmpty()) {
        QVERIFY(rig.summaries.isEmpty());
    } else {
        QCOMPARE(rig.summaries.size(), 1);
        // The summary must follow a clock time and match the expected text exactly. It is escaped
        // because of its parentheses.
        const QRegularExpression line("^Run finished at \\d\\d:\\d\\d: " + QRegularExpression::escape(summary) + "$");
        QVERIFY2(line.match(rig.summaries.at(0)).hasMatch(), qPrintable(rig.summaries.at(0)));
    }
    // A retake measures the entry from its beginning: the edge is selected
    // again (the prompts before it are not asked again).
    QCOMPARE(measurement(rig.commands(), 1).value(0), QStringLiteral("SelectAtom 29"));
}

void tst_Exec::stopCancelsRetake()
{
    setPolicy("1", "0");
    // Set after setPolicy, which would otherwise put the delay back to 0.05 s.
    config().set(QStringLiteral("RETAKE_DELAY_S"), QStringLiteral("0.5"), QStringLiteral("0.5"));
    auto reset = qScopeGuard([] { setPolicy("0", "0"); });
    OPEN_RIG(rig, {"--fail-start", "1"})
    run(rig, {makeEntry()});
    QTRY_VERIFY(rig.lit(ExecFlag::ErrStartingXafsMeas));
    rig.call([&rig] { rig.exec.stop(true); });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // 800 ms is well past the 0.5 s delay, so a retake still pending after stop would have sent a
    // second Start.
    QTest::qWait(800);   // proves that the retake due after 0.5 s never comes
    QVERIFY(rig.retakes.isEmpty());
    QCOMPARE(rig.commands().count("Start"), 1);
}

void tst_Exec::retakeWaitsForOpenPrompt()
{
    setPolicy("1", "0");
    auto reset = qScopeGuard([] { setPolicy("0", "0"); });
    OPEN_RIG(rig, {"--fail-start", "1"})
    // The prompt list reports a prompt the operator has not answered yet.
    rig.call([&rig] { rig.exec.noticedPrompterStat(1); });
    run(rig, {makeEntry()});
    QTRY_VERIFY(rig.lit(ExecFlag::ErrStartingXafsMeas));
    QTest::qWait(300);   // proves that the retake due after 0.05 s waits for the answer
    QVERIFY(rig.retakes.isEmpty());
    QCOMPARE(rig.commands().count("Start"), 1);
    // Once the prompt is reported answered, the pending retake goes ahead and the entry is
    // measured a second time.
    rig.call([&rig] { rig.exec.noticedPrompterStat(0); });
    QTRY_COMPARE(rig.retakes, QStringList({"0/1/error"}));
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    QCOMPARE(rig.commands().count("Start"), 2);
}

void tst_Exec::targetRestartRetake()
{
    // Only the restart retake is on. An error alone would not retake the entry here.
    setPolicy("0", "0", "1");
    auto reset = qScopeGuard([] { setPolicy("0", "0"); });
    OPEN_RIG(rig, {"--time-scale", "0.5"})
    // A short scan: a few seconds at this scale.
    run(rig, {makeEntry([](Fields &f) { f[15] = "1"; })});
    QTRY_VERIFY_WITH_TIMEOUT(rig.lit(ExecFlag::InXAFSMeas) && rig.commands().endsWith("Start"), 20000);
    QVERIFY2(rig.restartSim(), qPrintable(rig.error));
    QTRY_COMPARE_WITH_TIMEOUT(rig.doubts.size(), 2, 15000);
    // The session says so once RemoteOn and the start-up commands went out.
    rig.call([&rig] { rig.exec.noticedTargetBack(); });
    QTRY_COMPARE(rig.retakes, QStringList({"0/1/restart"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    // The transcript holds both programs' lines: the scan of the one that
    // was killed, then (the new one having said it is idle) the whole entry again.
    QCOMPARE(rig.commands().count("Start"), 2);
    QStringList again = measurement(rig.commands(), 1);
    // The retake first asks the new program for its measurement state. After any repeated queries
    // are removed, it starts again from the element.
    QCOMPARE(again.value(0), QStringLiteral("GetMeasState"));
    again.removeAll(QStringLiteral("GetMeasState"));
    QCOMPARE(again.value(0), QStringLiteral("SelectAtom 29"));
    QCOMPARE(rig.executing, QList<int>({0, 0}));
}

void tst_Exec::beamLostDuringScan()
{
    OPEN_RIG(rig, {"--time-scale", "0.3"})
    // Short scans: a few seconds at this scale.
    const Entry a = makeEntry([](Fields &f) { f[15] = "1"; });
    const Entry b = makeEntry([](Fields &f) {
        f[0] = "2";
        f[15] = "1";
    });
    run(rig, {a, b});
    QTRY_VERIFY_WITH_TIMEOUT(rig.lit(ExecFlag::InXAFSMeas) && rig.commands().endsWith("Start"), 20000);
    // The beam is lost while the scan is running, and the command count at that moment is kept for
    // the check below.
    rig.call([&rig] { rig.exec.setBeamPresent(false); });
    const int sent = int(rig.commands().size());
    // The program still ends its scan; the entry is spoiled all the same.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.lit(ExecFlag::InXAFSMeas), 20000);
    // The beam being present again is not enough. Only the settled notice releases the retake,
    // which carries the reason "beam".
    rig.call([&rig] { rig.exec.setBeamPresent(true); });
    QTest::qWait(300);   // proves that nothing goes out before the beam has settled
    QCOMPARE(rig.commands().size(), sent);
    QVERIFY(rig.retakes.isEmpty());
    rig.call([&rig] { rig.exec.noticedBeamSettled(); });
    QTRY_COMPARE(rig.retakes, QStringList({"0/1/beam"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    // Entry 0 is measured again, then entry 1, for three Starts in all.
    QCOMPARE(rig.executing, QList<int>({0, 0, 1}));
    QCOMPARE(rig.commands().count("Start"), 3);
    QCOMPARE(measurement(rig.commands(), 1).value(0), QStringLiteral("SelectAtom 29"));
}

void tst_Exec::beamLostBeforeScanHolds()
{
    OPEN_RIG(rig)
    rig.call([&rig] { rig.exec.setBeamPresent(false); });
    run(rig, {makeEntry()});
    // Moves go on; nothing after them while the beam is down.
    QTRY_VERIFY(rig.commands().contains("MoveSHolderTo 1"));
    QTest::qWait(300);   // proves that the executor holds
    const QStringList sent = rig.commands();
    for (const QString &c : sent) {
        // Only the element, edge, energy and holder commands may have gone out while the beam is
        // down.
        QVERIFY2(c.startsWith("SelectAtom") || c.startsWith("SelectEdge") || c.startsWith("SetCurrentEnergy")
                         || c.startsWith("MoveSHolderTo"),
                 qPrintable(c));
    }
    rig.call([&rig] {
        // Both calls run back to back on the executor's thread, so no tick can see the beam
        // present but not yet settled.
        rig.exec.setBeamPresent(true);
        rig.exec.noticedBeamSettled();
    });
    QTRY_COMPARE(rig.finished, QList<bool>({true}));
    // Not spoiled: measured once.
    QVERIFY(rig.retakes.isEmpty());
    QCOMPARE(rig.commands().count("Start"), 1);
}

void tst_Exec::busyRefusalWaitsAndTriesAgain()
{
    // No retake policy at all: a refusal because a scan is running is no
    // failure of the entry.
    setPolicy("0", "0");
    auto reset = qScopeGuard([] { setPolicy("0", "0"); });
    // At this scale, the 744 s scan lasts about 744 × 0.004 ≈ 3 s.
    OPEN_RIG(rig, {"--time-scale", "0.004"})
    // Someone else started a scan (744 s, here 3 s) that the executor did not hear of.
    rig.dropEvents << "EvStartMeas";
    // The test sends Start straight through the rig's client, outside the executor. The wait that
    // follows makes sure the scan is running before the entry begins.
    rig.stars.sendCmd(QString(), QStringLiteral("Zoltrec.remote"), QStringLiteral("Start"));
    QTRY_VERIFY(rig.commands().contains("Start"));
    run(rig, {makeEntry()});
    // Its moves are refused: the entry waits for that scan to end, then tries again.
    QTRY_COMPARE_WITH_TIMEOUT(rig.retakes, QStringList({"0/1/busy"}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 20000);
    QVERIFY(rig.failed.isEmpty());
    QCOMPARE(rig.executing, QList<int>({0, 0}));
    const QStringList sent = rig.commands();
    // One Start is the test's own scan and the other is the entry's. The refused attempt never
    // reached its Start.
    QCOMPARE(sent.count("Start"), 2);
    QVERIFY(sent.contains("GetMeasState"));
    // The second attempt went through: the whole entry, then its scan.
    QCOMPARE(measurement(sent, 1).value(0), QStringLiteral("SelectAtom 29"));
    QCOMPARE(sent.last(), QStringLiteral("Start"));
}

// Creates the application object and runs every private slot of tst_Exec. The .moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_Exec)
#include "tst_exec.moc"
