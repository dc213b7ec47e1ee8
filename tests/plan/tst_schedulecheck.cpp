#include "config.h"
#include "csv.h"
#include "optiontables.h"
#include "schedulecheck.h"
#include "xraydb.h"

#include <QDir>
#include <QTest>

// The pre-flight check over a schedule with one defect per line.
class tst_ScheduleCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findings_data();
    void findings();
    void duplicatesOnlyAmongCheckedEntries();
    void unknownBlockDefinition();

private:
    QList<ScheduleEntry> entries;
    QList<Finding> found;
};

using Expected = QStringList;   // "E Kind" or "W Kind", in order

namespace {

QString kindName(Finding::Kind k)
{
    static const char *const names[] = {
        "UnknownElement", "ElementBeyondTable", "NoSuchEdge", "EdgeOutsideCrystals", "EdgeOutsideCrystal",
        "AngleOutOfReach", "DuplicateDataFile", "EmptyDataFile", "EmptyHolder", "HolderLooksLikeComment",
        "BlockFileMissing", "BlockFileIsData", "UnknownBlockDef", "MeasTimeZero", "MeasTimeMissing",
        "ZeroPoints", "BlockCountMismatch", "EntryError", "EntryWarning"};
    return QString::fromLatin1(names[k]);
}

QStringList describe(const QList<Finding> &findings, int position)
{
    QStringList out;
    for (const Finding &f : findings) {
        if (f.position == position)
            out << QStringLiteral("%1 %2").arg(f.severity == Finding::Error ? 'E' : 'W').arg(kindName(f.kind));
    }
    return out;
}

} // namespace

void tst_ScheduleCheck::initTestCase()
{
    QVERIFY(QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR)));
    QVERIFY(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")));
    config().clear();
    QVERIFY(config().readFile(QStringLiteral("examples/config.cfg")));
    readOptionTables();

    Csv csv;
    QVERIFY(csv.readCsv(QStringLiteral("tests/plan/fixtures/defects.csv"), entries));
    QCOMPARE(entries.size(), 16);
    // No schedule file can hold a holder starting with "#": it is typed in.
    entries[8].holderNo = QStringLiteral("#9");
    found = checkSchedule(entries);
}

void tst_ScheduleCheck::findings_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<Expected>("expected");

    QTest::addRow("clean") << 0 << Expected{};
    QTest::addRow("unknown element") << 1 << Expected{"E EntryError", "E UnknownElement"};
    QTest::addRow("edge below every crystal") << 2 << Expected{"E EdgeOutsideCrystals"};
    QTest::addRow("edge below the chosen crystal") << 3 << Expected{"E EdgeOutsideCrystal"};
    QTest::addRow("angle out of reach") << 4 << Expected{"E AngleOutOfReach"};
    QTest::addRow("same data file") << 5 << Expected{"E DuplicateDataFile"};
    QTest::addRow("no data file") << 6 << Expected{"E EmptyDataFile"};
    QTest::addRow("no holder") << 7 << Expected{"E EmptyHolder"};
    QTest::addRow("holder like a comment") << 8 << Expected{"E HolderLooksLikeComment"};
    QTest::addRow("missing block file") << 9 << Expected{"E BlockFileMissing"};
    QTest::addRow("data file as blocks") << 10 << Expected{"E BlockFileIsData"};
    QTest::addRow("measuring time 0") << 11 << Expected{"E MeasTimeZero"};
    QTest::addRow("no measuring time") << 12 << Expected{"W MeasTimeMissing"};
    QTest::addRow("block without points") << 13 << Expected{"E ZeroPoints"};
    // The missing row leaves the last block with the end row's 0 points and 0 s.
    QTest::addRow("file rows and count disagree")
            << 14 << Expected{"E BlockCountMismatch", "E MeasTimeZero", "E ZeroPoints"};
    QTest::addRow("no holder nor sample") << 15 << Expected{"E EntryError", "E EmptyHolder"};
}

void tst_ScheduleCheck::findings()
{
    QFETCH(int, position);
    QFETCH(Expected, expected);
    QCOMPARE(describe(found, position), expected);
    for (const Finding &f : std::as_const(found)) {
        if (f.position == position)
            QVERIFY2(!f.text.isEmpty(), "every finding says what is wrong");
    }
}

void tst_ScheduleCheck::duplicatesOnlyAmongCheckedEntries()
{
    QList<ScheduleEntry> list = entries.mid(0, 1) + entries.mid(5, 1);
    QCOMPARE(describe(checkSchedule(list), 1), Expected{"E DuplicateDataFile"});
    // The text names the entry that writes the file first, as numbered on screen.
    QVERIFY(checkSchedule(list).constFirst().text.contains(QLatin1String("Entry 1 ")));
    list[0].exec = false;
    QVERIFY(checkSchedule(list).isEmpty());
}

void tst_ScheduleCheck::unknownBlockDefinition()
{
    QList<ScheduleEntry> list = entries.mid(0, 1);
    list[0].blockDefType = 5;
    QCOMPARE(describe(checkSchedule(list), 0), Expected{"E UnknownBlockDef"});
}

QTEST_GUILESS_MAIN(tst_ScheduleCheck)
#include "tst_schedulecheck.moc"
