#include "config.h"
#include "csv.h"
#include "examplesetup.h"
#include "optiontables.h"
#include "schedulecheck.h"
#include "xraydb.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
    void findingTexts();
    void controlCharacterTypedIn();
    void sentTextsFitTheLine_data();
    void sentTextsFitTheLine();
    void unusableBlockFile_data();
    void unusableBlockFile();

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
        "ZeroPoints", "BlockCountMismatch", "EntryError", "EntryWarning", "MeasTimeNotNumber",
        "ControlCharacter", "SentTextTooLong", "BlankInSentName"};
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
    QVERIFY(loadExampleSetup());
    entries = fixtureEntries(QStringLiteral("tests/plan/fixtures/defects.csv"));
    QCOMPARE(entries.size(), 20);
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
    // The measurement program names the file: a note, no error, and no
    // duplicate of the other entry without a name (19).
    QTest::addRow("no data file") << 6 << Expected{"W EmptyDataFile"};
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
    QTest::addRow("measuring time not a number") << 16 << Expected{"E EntryError", "E MeasTimeNotNumber"};
    // Cut off after the sample: no target (the element field is missing).
    QTest::addRow("truncated line") << 17 << Expected{"E EntryError"};
    QTest::addRow("no data file either") << 18 << Expected{"W EmptyDataFile"};
    // Found by the entry's own validation, not twice.
    QTest::addRow("tab in the comment") << 19 << Expected{"E EntryError"};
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

namespace {

QString textOf(const QList<Finding> &findings, int position, Finding::Kind kind)
{
    for (const Finding &f : findings) {
        if (f.position == position && f.kind == kind)
            return f.text;
    }
    return QString();
}

} // namespace

void tst_ScheduleCheck::findingTexts()
{
    QCOMPARE(textOf(found, 16, Finding::MeasTimeNotNumber),
             QStringLiteral("Block 2: the measuring time [abc] is not a number."));
    QCOMPARE(textOf(found, 6, Finding::EmptyDataFile),
             QStringLiteral("No data file name: the measurement program chooses the name."));
    QCOMPARE(textOf(found, 17, Finding::EntryError), QStringLiteral("Target Element must be specified."));
    QCOMPARE(textOf(found, 19, Finding::EntryError),
             QStringLiteral("Sample Description/Comment holds a control character (such as a tab or NUL)."));
}

// Typed into the editor after loading: the check looks at the values.
void tst_ScheduleCheck::controlCharacterTypedIn()
{
    QList<ScheduleEntry> list = entries.mid(0, 1);
    list[0].holderNo = QString(3, QChar(0));
    list[0].dataFile = QStringLiteral("Cu\n.dat");
    const QList<Finding> f = checkSchedule(list);
    QCOMPARE(describe(f, 0), (Expected{"E ControlCharacter", "E ControlCharacter"}));
    QCOMPARE(f.at(0).text, QStringLiteral("Holder No. holds a control character (such as a tab or NUL)."));
    QCOMPARE(f.at(1).text, QStringLiteral("File Name holds a control character (such as a tab or NUL)."));
}

// The texts that go into a command as they stand: one longer than a STARS
// line carries would cost the connection, and a blank inside a holder or a
// data file name splits the command ("MoveSHolderTo 1 k").
void tst_ScheduleCheck::sentTextsFitTheLine_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<QString>("text");

    const QString tooLong =
            QStringLiteral("is 70000 characters long: a command to the measurement program carries at most 64000.");
    QTest::addRow("comment of 70,000 characters")
            << "comment" << QString(70000, QLatin1Char('c')) << Expected{"E SentTextTooLong"}
            << "Sample Description/Comment " + tooLong;
    QTest::addRow("comment as long as a line carries")
            << "comment" << QString(64000, QLatin1Char('c')) << Expected{} << QString();
    QTest::addRow("data file name of 70,000 characters")
            << "dataFile" << QString(70000, QLatin1Char('f')) << Expected{"E SentTextTooLong"} << "File Name " + tooLong;
    QTest::addRow("holder of 70,000 characters")
            << "holderNo" << QString(70000, QLatin1Char('h')) << Expected{"E SentTextTooLong"} << "Holder No. " + tooLong;
    // Not sent: any length.
    QTest::addRow("sample name of 70,000 characters")
            << "sampleId" << QString(70000, QLatin1Char('s')) << Expected{} << QString();
    QTest::addRow("blank in the holder")
            << "holderNo" << "1 k" << Expected{"E BlankInSentName"}
            << "Holder No. [1 k] holds a blank: the measurement program takes what follows it as another parameter.";
    QTest::addRow("blank in the data file name")
            << "dataFile" << "Cu foil.dat" << Expected{"E BlankInSentName"}
            << "File Name [Cu foil.dat] holds a blank: the measurement program takes what follows it as another "
               "parameter.";
    QTest::addRow("blanks at the ends of the holder") << "holderNo" << " 1 " << Expected{} << QString();
    // The comment is the rest of its command's line: blanks belong in it.
    QTest::addRow("blanks in the comment") << "comment" << "Cu foil, 10 um" << Expected{} << QString();
}

void tst_ScheduleCheck::sentTextsFitTheLine()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(Expected, expected);
    QFETCH(QString, text);
    QList<ScheduleEntry> list = entries.mid(0, 1);
    ScheduleEntry &e = list[0];
    (field == QLatin1String("comment")    ? e.comment
     : field == QLatin1String("dataFile") ? e.dataFile
     : field == QLatin1String("holderNo") ? e.holderNo
                                          : e.sampleId) = value;
    const QList<Finding> f = checkSchedule(list);
    QCOMPARE(describe(f, 0), expected);
    if (!expected.isEmpty())
        QCOMPARE(f.constFirst().text, text);
    // The executor refuses the entry for a text too long, as the plan shows.
    QCOMPARE(e.sentFieldTooLong().isEmpty(), !expected.contains(QStringLiteral("E SentTextTooLong")));
}

// A block file that is not a regular file of at most 1 MiB is missing or
// unreadable, at once: the check must never wait on a FIFO or read a device.
void tst_ScheduleCheck::unusableBlockFile_data()
{
    QTest::addColumn<QString>("path");

    static QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("blocks.prm"));
    if (!QFileInfo::exists(fifo))
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::addRow("FIFO") << fifo;
    QTest::addRow("/dev/zero") << "/dev/zero";
    const QString sparse = dir.filePath(QStringLiteral("sparse.prm"));
    QFile big(sparse);
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
    QTest::addRow("1 GB sparse file") << sparse;
    QTest::addRow("a folder") << dir.path();
}

void tst_ScheduleCheck::unusableBlockFile()
{
    QFETCH(QString, path);
    // Entry 10 reads its blocks from a file.
    QList<ScheduleEntry> list = entries.mid(9, 1);
    list[0].blockDefFile = path;
    const QList<Finding> f = checkSchedule(list);
    QCOMPARE(describe(f, 0), Expected{"E BlockFileMissing"});
    QVERIFY2(f.at(0).text.contains(path), qPrintable(f.at(0).text));
}

QTEST_GUILESS_MAIN(tst_ScheduleCheck)
#include "tst_schedulecheck.moc"
