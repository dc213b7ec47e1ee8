/*
 * Tests Csv, which splits and quotes schedule lines and reads, writes and appends schedule files.
 * It also tests ScheduleEntry's conversion between field lists and entries with their errors.
 * Field-level tests call readCsvLine, writeCsvLine, fromFieldList and toFieldList directly. File
 * tests write raw bytes into the fixture's temporary folder, read them with readCsv into an
 * Entries list, and compare field lists, errors or bytes. One Csv object serves all tests, so the
 * tests that read readAsLatin1 or gaveUpAtLine also check that the next read sets them afresh.
 * Some tests read fixture files from the source tree.
 */
#include "csv.h"
#include "scheduleentry.h"
#include "scheduletestsetup.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// fromFieldList reports these exact texts, and the tests compare them verbatim.
const QString holderError = QStringLiteral("Holder No. or Sample ID must be specified.");
const QString targetError = QStringLiteral("Target Element must be specified.");

// The entries a test reads or writes.
struct Entries {
    QList<ScheduleEntry> list;
};

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    // An unreadable file gives a marker, not empty bytes, so it cannot pass for the empty file
    // emptyScheduleAndMissingFile expects.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // Succeeds only when every byte was written, so a short write fails the test's QVERIFY.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A step entry with hand-typed rows relative to its edge.
void makeUserEntry(ScheduleEntry &se, const QString &element, const QStringList &starts)
{
    se.targetElm = element;
    se.newTargetSelected();
    se.setScanType(1);
    se.setBlockDefType(2);
    // There is one block fewer than start texts, since rows i and i + 1 bound block i.
    se.newRequestedBlocks(int(starts.size()) - 1);
    for (int i = 0; i < starts.size(); ++i)
        se.stepBlocks.setStartText(i, starts.at(i));
    // Block i gets 20 + 10 * i points, typed as text so the points rule runs: 20 and 30 for three
    // starts.
    for (int i = 0; i + 1 < starts.size(); ++i)
        se.stepBlocks.editPoints(i, QString::number(20 + 10 * i));
}

// Everything an entry holds, as one text a failed comparison can show.
QString describe(const ScheduleEntry &e)
{
    // Starts from the written fields, then adds members the field list may not carry, so two
    // entries that write alike can still differ here.
    QStringList parts = e.toFieldList();
    parts << e.holderNo << e.sampleId << e.comment << e.refSample << e.dataFile << e.targetElm << e.targetCore
          << e.blockDefFile << e.measTimes << e.quickMeasTimes << e.stepMeasTimes;
    for (int v : {int(e.exec), e.blocks, e.measDark, e.tuning, e.monoCrystal, e.scanType, e.measMode,
                  e.blockDefType, e.stdBlockType, e.blockUnit, int(e.measModeEnabled), e.quickBlockCount,
                  e.stepBlockCount})
        parts << QString::number(v);
    // 17 significant digits show any difference in a double that default formatting would round
    // away.
    parts << QString::number(e.d, 'g', 17);
    // Dumps each block set's own state and every row, including rows past the count.
    for (const BlockSet *set : {&e.quickBlocks, &e.stepBlocks}) {
        parts << QStringLiteral("set %1 %2 %3 %4 %5")
                         .arg(set->maxBlocks)
                         .arg(set->count)
                         .arg(set->unit)
                         .arg(set->edgeEnergy, 0, 'g', 17)
                         .arg(set->d, 0, 'g', 17);
        for (const BlockRow &r : set->rows)
            parts << QStringLiteral("%1 %2 [%3][%4][%5]")
                             .arg(r.position, 0, 'g', 17)
                             .arg(r.relative)
                             .arg(r.startText, r.pointsText, r.deltaText);
    }
    parts << QStringLiteral("errors:") << e.errors << QStringLiteral("warnings:") << e.warnings;
    // Joined with line breaks, so a failed QCOMPARE prints one member per line.
    return parts.join(QLatin1Char('\n'));
}

} // namespace

class TstCsv : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void splitLine_data();
    void splitLine();
    void quoteField_data();
    void quoteField();
    void validation_data();
    void validation();
    void clampedCountKept();
    void latin1File();
    void shortLineKeepsDefaults();
    void numberAndBlankEdge();
    void crystalByAlias_data();
    void crystalByAlias();
    void copyOfRelativeRows();
    void fileRoundTrip();
    void commentsAndEmptyLines();
    void emptyScheduleAndMissingFile();
    void appendAddsLines();
    void badInput_data();
    void badInput();
    void failedWriteKeepsOldFile();
    void unknownElementKeptAsTyped();
    void crOnlyLineEnds();
    void linesOfOneScanReadAsAlone();
    void notAScheduleGivenUp_data();
    void notAScheduleGivenUp();
    void sentTextFindingsLeaveLoadingAlone();

private:
    // The tests write their files here; QTemporaryDir removes the folder when the test object is
    // destroyed.
    QTemporaryDir dir;
    Csv csv;
};

void TstCsv::initTestCase()
{
    QVERIFY2(setUpScheduleTables(), "the X-ray table resource must load");
    QVERIFY(dir.isValid());
}

void TstCsv::splitLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");

    QTest::addRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
    QTest::addRow("two commas give an empty field") << "a,,c" << QStringList{"a", "", "c"};
    QTest::addRow("leading comma") << ",a" << QStringList{"", "a"};
    // A trailing comma ends the line without opening a field; by the same rule a lone comma yields
    // just the empty field before it.
    QTest::addRow("trailing comma has no last field") << "a," << QStringList{"a"};
    QTest::addRow("not trimmed") << " a , b" << QStringList{" a ", " b"};
    QTest::addRow("quoted comma") << "\"x,y\",z" << QStringList{"x,y", "z"};
    QTest::addRow("doubled quotes") << "\"say \"\"hi\"\"\",z" << QStringList{"say \"hi\"", "z"};
    QTest::addRow("text after closing quote dropped") << "\"abc\"junk,z" << QStringList{"abc", "z"};
    QTest::addRow("unclosed quote takes the rest") << "a,\"open,rest" << QStringList{"a", "open,rest"};
    QTest::addRow("quoted empty") << "\"\",b" << QStringList{"", "b"};
    QTest::addRow("quote inside unquoted field") << "a\"b,c" << QStringList{"a\"b", "c"};
    QTest::addRow("empty line") << "" << QStringList{};
    QTest::addRow("lone comma") << "," << QStringList{""};
}

void TstCsv::splitLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(csv.readCsvLine(line), fields);
}

void TstCsv::quoteField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");

    QTest::addRow("plain") << "Cu foil" << "Cu foil";
    QTest::addRow("empty") << "" << "";
    QTest::addRow("comma") << "a,b" << "\"a,b\"";
    QTest::addRow("quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::addRow("quotes and comma") << "\"a\",b" << "\"\"\"a\"\",b\"";
    QTest::addRow("leading quote") << "\"" << "\"\"\"\"";
}

void TstCsv::quoteField()
{
    QFETCH(QString, field);
    QFETCH(QString, written);

    QString line;
    QTextStream out(&line);
    // A field is quoted only when it holds a comma or a quote, each quote is doubled, and the line
    // ends with a newline.
    csv.writeCsvLine(out, {field, QStringLiteral("next")});
    QCOMPARE(line, written + QStringLiteral(",next\n"));
    // Reading the written line back, without its newline, must give the same fields.
    QCOMPARE(csv.readCsvLine(line.chopped(1)), (QStringList{field, "next"}));
}

void TstCsv::validation_data()
{
    // Fields are positional: 0 is the holder, 1 the sample, 2 the comment, 4 the file name and 5
    // the element. After the 15 fields of head come meas times, block count and its unit, then
    // start, points and delta for each block.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("element");

    QTest::addRow("holder alone") << QStringList{"12"} << QStringList{targetError} << "Cu";
    QTest::addRow("nothing") << QStringList{} << QStringList{holderError, targetError} << "Cu";
    QTest::addRow("no holder, no sample")
        << QStringList{"", "", "c", "r", "d", "Fe"} << QStringList{holderError} << "Fe";
    // A sample ID alone satisfies the holder rule.
    QTest::addRow("sample alone") << QStringList{"", "S9", "c", "r", "d", "Fe"} << QStringList{} << "Fe";
    // Kept as typed, so that a save does not lose it; still no target.
    QTest::addRow("unknown symbol")
        << QStringList{"1", "S", "c", "r", "d", "Zz"} << QStringList{targetError} << "Zz";
    QTest::addRow("empty element")
        << QStringList{"1", "S", "c", "r", "d", ""} << QStringList{targetError} << "";
    QTest::addRow("number beyond the table")
        << QStringList{"1", "S", "c", "r", "d", "120"} << QStringList{targetError} << "120";
    // An atomic number inside the table becomes its symbol: 26 reads as Fe.
    QTest::addRow("atomic number") << QStringList{"1", "", "c", "r", "d", "26"} << QStringList{} << "Fe";

    // Values the editor cannot hold as written: an error naming the field.
    const QStringList head{"1", "S", "c", "r", "d", "Cu", "K", "-", "-", "-", "Step", "Trans", "U", "XAFS", "f"};
    // The count is clamped and reported: above 10 or past int range, 10 is used; a word falls back
    // to 1.
    QTest::addRow("block count above 10")
        << head + QStringList{"1", "12", "eV"}
        << QStringList{"Blocks: \"12\" is not a count from 1 to 10; 10 is used."} << "Cu";
    QTest::addRow("block count beyond int")
        << head + QStringList{"1", "2147483648", "eV"}
        << QStringList{"Blocks: \"2147483648\" is not a count from 1 to 10; 10 is used."} << "Cu";
    QTest::addRow("block count a word")
        << head + QStringList{"1", "many", "eV"}
        << QStringList{"Blocks: \"many\" is not a count from 1 to 10; 1 is used."} << "Cu";
    // Meas. times is a comma list, and only the item that is not a number is named.
    QTest::addRow("nan time") << head + QStringList{"1, nan", "1", "eV"}
                              << QStringList{"Meas. Times: \"nan\" is not a number."} << "Cu";
    QTest::addRow("inf start") << head + QStringList{"1", "1", "eV", "inf", "10", "1"}
                               << QStringList{"Start of block 1: \"inf\" is not a position."} << "Cu";
    QTest::addRow("points beyond int") << head + QStringList{"1", "1", "eV", "R-300", "1e20", "0.3"}
                                       << QStringList{"Points of block 1: \"1e20\" is not a number of points."}
                                       << "Cu";
    QTest::addRow("nan delta") << head + QStringList{"1", "1", "eV", "R-300", "10", "nan"}
                               << QStringList{"Delta of block 1: \"nan\" is not a step width."} << "Cu";
    // A control character in a field: the field is named, whichever it is.
    QTest::addRow("NUL in the data file name")
        << QStringList{"1", "S", "c", "r", QString::fromUtf8("Cu\0.dat", 7), "Cu"}
        << QStringList{"File Name holds a control character (such as a tab or NUL)."} << "Cu";
    QTest::addRow("tab in the comment")
        << QStringList{"1", "S", "a\tb", "r", "d", "Cu"}
        << QStringList{"Sample Description/Comment holds a control character (such as a tab or NUL)."} << "Cu";
    QTest::addRow("NULs as holder")
        << QStringList{QString(3, QChar(0)), "S", "c", "r", "d", "Cu"}
        << QStringList{"Holder No. holds a control character (such as a tab or NUL)."} << "Cu";
    QTest::addRow("line break in the sample")
        << QStringList{"1", "S\r", "c", "r", "d", "Cu"}
        << QStringList{"Sample ID holds a control character (such as a tab or NUL)."} << "Cu";
    // A lone R is a start at the edge, and empty points and delta are accepted, so this row has no
    // error.
    QTest::addRow("lone R and empty points are fine")
        << head + QStringList{"1", "1", "eV", "R", "", ""} << QStringList{} << "Cu";
}

void TstCsv::validation()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, errors);
    QFETCH(QString, element);

    ScheduleEntry se;
    QStringList gotErrors, warnings;
    // fromFieldList returns true only when it found no errors; the same errors are returned and
    // kept in se.errors, and no row here gives a warning.
    QCOMPARE(se.fromFieldList(fields, gotErrors, warnings), errors.isEmpty());
    QCOMPARE(gotErrors, errors);
    QCOMPARE(se.errors, errors);
    QVERIFY(warnings.isEmpty());
    QCOMPARE(se.targetElm, element);
}

void TstCsv::clampedCountKept()
{
    ScheduleEntry se;
    QStringList errors, warnings;
    se.fromFieldList({"1", "S", "c", "r", "d", "Cu", "K", "-", "-", "-", "Step", "Trans", "U", "XAFS", "f",
                      "1", "12", "eV"},
                     errors, warnings);
    // The clamped count is kept and written back as field 16, so a save turns 12 into 10.
    QCOMPARE(se.blocks, 10);
    QCOMPARE(se.toFieldList().value(16), QStringLiteral("10"));
}

// An older schedule in Latin-1 keeps its accented letters.
void TstCsv::latin1File()
{
    const QString path = dir.filePath(QStringLiteral("latin1.csv"));
    // These lone high bytes are not valid UTF-8, so the reader falls back to Latin-1 and reports
    // it.
    QVERIFY(writeFile(path, "1,S1,Caf\xe9 au lait,r,d,Cu,K\n2,S2,na\xefve,r,d,Fe\n"));
    Entries loaded;
    QVERIFY(csv.readCsv(path, loaded.list));
    QVERIFY(csv.readAsLatin1());
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0).comment, QString::fromUtf8("Caf\u00e9 au lait"));
    QCOMPARE(loaded.list.at(1).comment, QString::fromUtf8("na\u00efve"));

    // A valid UTF-8 file read next clears readAsLatin1 on the same Csv.
    const QString utf8 = dir.filePath(QStringLiteral("utf8.csv"));
    QVERIFY(writeFile(utf8, "1,S1,Caf\xc3\xa9,r,d,Cu,K\n"));
    Entries again;
    QVERIFY(csv.readCsv(utf8, again.list));
    QVERIFY(!csv.readAsLatin1());
    QCOMPARE(again.list.at(0).comment, QString::fromUtf8("Caf\u00e9"));
}

void TstCsv::shortLineKeepsDefaults()
{
    ScheduleEntry fresh;
    ScheduleEntry se;
    QStringList errors, warnings;
    se.fromFieldList({"12"}, errors, warnings);
    QStringList expected = fresh.toFieldList();
    // Only field 0 differs from a fresh entry; every other field keeps its default, including a
    // meas time of 300 and one block.
    expected[0] = QStringLiteral("12");
    QCOMPARE(se.toFieldList(), expected);
    QCOMPARE(se.measTimes, QStringLiteral("300"));
    QCOMPARE(se.blocks, 1);
}

void TstCsv::numberAndBlankEdge()
{
    ScheduleEntry se;
    // The element is given as an atomic number with a blank core: it reads as 29, and the written
    // fields give Cu and K.
    se.targetElm = QStringLiteral("29");
    se.targetCore = QString();
    QCOMPARE(se.targetAtomicNumber(), 29);
    const QStringList f = se.toFieldList();
    QCOMPARE(f.at(5), QStringLiteral("Cu"));
    QCOMPARE(f.at(6), QStringLiteral("K"));
    // 18 fixed fields plus 3 for the single block.
    QCOMPARE(f.size(), 18 + 3);
}

void TstCsv::crystalByAlias_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");

    QTest::addRow("name that is an alias") << "Si(311)" << 2;
    QTest::addRow("short alias") << "111" << 1;
    QTest::addRow("unknown crystal") << "Ge(220)" << 0;
    QTest::addRow("alias case matters") << "si311" << 0;
}

void TstCsv::crystalByAlias()
{
    QFETCH(QString, text);
    QFETCH(int, index);

    ScheduleEntry se;
    QStringList errors, warnings;
    // Field 9 holds the crystal text; an unmatched text gives index 0.
    se.fromFieldList({"1", "S", "c", "r", "d", "Cu", "K", "-", "-", text}, errors, warnings);
    QCOMPARE(se.monoCrystal, index);
}

void TstCsv::copyOfRelativeRows()
{
    ScheduleEntry fe;
    makeUserEntry(fe, QStringLiteral("Fe"), {"R-300", "R-40", "R100"});
    ScheduleEntry copy;   // a new entry still targets Cu
    QStringList errors, warnings;
    // The copy reads Fe's fields over its own Cu target, so its relative rows must be placed from
    // Fe's edge.
    QVERIFY(copy.fromFieldList(fe.toFieldList(), errors, warnings));
    QCOMPARE(copy.toFieldList(), fe.toFieldList());
    const double edge = fe.targetEdgeEnergy();
    QCOMPARE(copy.stepBlocks.rows.at(0).position, edge - 300);
    QCOMPARE(copy.stepBlocks.rows.at(1).position, edge - 40);
    QCOMPARE(copy.stepBlocks.rows.at(1).points(), fe.stepBlocks.rows.at(1).points());
}

void TstCsv::fileRoundTrip()
{
    Entries saved;
    saved.list << ScheduleEntry() << ScheduleEntry() << ScheduleEntry();
    saved.list[0].holderNo = QStringLiteral("1");
    // A comment with a comma and quotes exercises quoting through a whole file.
    saved.list[0].comment = QStringLiteral("Cu foil, 5 um, \"reference\"");
    // Entry 1 has typed rows shown in keV; entry 2 has an L3 edge and a block definition file.
    makeUserEntry(saved.list[1], QStringLiteral("Fe"), {"R-200", "R-30", "R40", "R600"});
    saved.list[1].setBlockUnit(1);
    saved.list[1].setMeasMode(1);
    saved.list[1].measTimes = QStringLiteral("1, 2, 4");
    saved.list[2].targetElm = QStringLiteral("Pb");
    saved.list[2].targetCore = QStringLiteral("L3");
    saved.list[2].newTargetSelected();
    saved.list[2].setBlockDefType(1);
    saved.list[2].blockDefFile = QStringLiteral("examples/blocks/pb-l3.prm");
    saved.list[2].setMeasDark(2);
    saved.list[2].setMonoCrystal(1);

    const QString path = dir.filePath(QStringLiteral("trip.csv"));
    QVERIFY(csv.writeCsv(path, saved.list));
    Entries loaded;
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(loaded.list.size(), saved.list.size());
    for (int i = 0; i < saved.list.size(); ++i) {
        QCOMPARE(loaded.list.at(i).toFieldList(), saved.list.at(i).toFieldList());
        // Only entry 0 may come back with errors.
        QVERIFY(loaded.list.at(i).errors.isEmpty() || i == 0);
    }
    QCOMPARE(loaded.list.at(0).comment, saved.list.at(0).comment);
}

void TstCsv::commentsAndEmptyLines()
{
    const QString path = dir.filePath(QStringLiteral("comments.csv"));
    // Comment lines, including one that holds commas, and blank lines are skipped, and CRLF
    // endings are accepted. The unclosed quote takes the rest of its line as the holder.
    QVERIFY(writeFile(path, "# a comment\n\n#another,1,2\r\n,S1,c,r,d,Zn,K\r\n2,S2,c,r,d,Ni\n\"unclosed,S3\n"));
    Entries loaded;
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(loaded.list.size(), 3);
    // No holder but a sample ID gives no error.
    QCOMPARE(loaded.list.at(0).holderNo, QString());
    QCOMPARE(loaded.list.at(0).targetElm, QStringLiteral("Zn"));
    QVERIFY(loaded.list.at(0).errors.isEmpty());
    QCOMPARE(loaded.list.at(1).targetElm, QStringLiteral("Ni"));
    QCOMPARE(loaded.list.at(2).holderNo, QStringLiteral("unclosed,S3"));
    // The unclosed line has no element field, so only the target error is reported.
    QCOMPARE(loaded.list.at(2).errors, QStringList{targetError});
}

void TstCsv::emptyScheduleAndMissingFile()
{
    const QString path = dir.filePath(QStringLiteral("empty.csv"));
    // An empty schedule writes a file with no bytes at all.
    QVERIFY(csv.writeCsv(path, {}));
    QCOMPARE(fileContent(path), QByteArray());

    Entries loaded;
    loaded.list << ScheduleEntry();
    // Reading the empty file succeeds and adds nothing; a missing file fails and leaves the list
    // as it was.
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(loaded.list.size(), 1);
    QVERIFY(!csv.readCsv(dir.filePath(QStringLiteral("missing.csv")), loaded.list));
    QCOMPARE(loaded.list.size(), 1);
}

void TstCsv::appendAddsLines()
{
    const QString path = dir.filePath(QStringLiteral("append.csv"));
    Entries one;
    one.list << ScheduleEntry();
    one.list[0].holderNo = QStringLiteral("A");
    // The file does not exist yet: the first append creates it and the second adds after it.
    QVERIFY(csv.appendCsv(path, one.list));
    one.list[0].holderNo = QStringLiteral("B");
    QVERIFY(csv.appendCsv(path, one.list));
    Entries loaded;
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0).holderNo, QStringLiteral("A"));
    QCOMPARE(loaded.list.at(1).holderNo, QStringLiteral("B"));
}

void TstCsv::badInput_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("minEntries");

    // One valid line of 18 fields, followed by 100000 extra fields.
    QByteArray wide = "1,S,c,r,d,Cu,K,-,-,-,Step,Trans,U,XAFS,f,1,10,eV";
    for (int i = 0; i < 100000; ++i)
        wide += ",x";
    QTest::addRow("100000 fields") << wide + '\n' << 1;
    QTest::addRow("block count words")
        << QByteArray("1,S,c,r,d,Cu,K,-,-,-,Step,Trans,U,XAFS,f,1,many,parsec,R,R,R\n") << 1;
    QByteArray garbage(64 * 1024, '\0');
    // A fixed seed makes the garbage the same in every run; it may yield no entries at all, hence
    // a minimum of 0.
    QRandomGenerator rng(4711);
    for (char &c : garbage)
        c = char(rng.bounded(256));
    QTest::addRow("binary garbage") << garbage << 0;
}

void TstCsv::badInput()
{
    QFETCH(QByteArray, content);
    QFETCH(int, minEntries);

    const QString path = dir.filePath(QStringLiteral("bad.csv"));
    QVERIFY(writeFile(path, content));
    Entries loaded;
    QVERIFY(csv.readCsv(path, loaded.list));
    QVERIFY(loaded.list.size() >= minEntries);
    for (const ScheduleEntry &se : std::as_const(loaded.list)) {
        // Whatever the input, every entry read holds 1 to 10 blocks and writes 18 fields plus 3
        // per block.
        QVERIFY(se.blocks >= 1 && se.blocks <= 10);
        QCOMPARE(se.toFieldList().size(), 18 + 3 * se.blocks);
    }
}

void TstCsv::failedWriteKeepsOldFile()
{
    Entries entries;
    for (int i = 0; i < 5; ++i)
        entries.list << ScheduleEntry();

    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.csv")));
    // A folder in place of the file makes the save fail, and the folder is left as it was.
    QVERIFY(!csv.writeCsv(dir.filePath(QStringLiteral("folder.csv")), entries.list));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.csv"))).isDir());

    // The disk fills up halfway: the old schedule must survive.
    const QString path = dir.filePath(QStringLiteral("old.csv"));
    QVERIFY(writeFile(path, "OLD,SCHEDULE\n"));
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write fails instead and the save has to report it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    small.rlim_cur = 100;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool ok = csv.writeCsv(path, entries.list);
    // The old limit is restored before any check, since a failing QVERIFY returns at once and
    // would leave later tests under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY2(!ok, "a save that could not write everything must fail");
    QCOMPARE(fileContent(path), QByteArray("OLD,SCHEDULE\n"));
}

// An element the table does not know is written as typed, and read back as
// typed; a reader finds no target in it, as in an empty field.
void TstCsv::unknownElementKeptAsTyped()
{
    const QString fixture = QStringLiteral(PRAVIX_SOURCE_DIR "/tests/schedule/fixtures/unknown-element.csv");
    Entries loaded;
    QVERIFY(csv.readCsv(fixture, loaded.list));
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0).targetElm, QStringLiteral("Xx"));
    QCOMPARE(loaded.list.at(1).targetElm, QStringLiteral("130"));
    for (const ScheduleEntry &se : std::as_const(loaded.list)) {
        QCOMPARE(se.errors, QStringList{targetError});
        // Neither value gives an atomic number above 0.
        QVERIFY(se.targetAtomicNumber() <= 0);
    }

    const QString path = dir.filePath(QStringLiteral("unknown-element.csv"));
    QVERIFY(csv.writeCsv(path, loaded.list));
    // The written lines keep Xx and 130 in field 5 exactly as they were read.
    const QList<QByteArray> lines = fileContent(path).split('\n');
    QVERIFY2(lines.at(0).startsWith("1,X01,unknown element,,x01.dat,Xx,"), lines.at(0).constData());
    QVERIFY2(lines.at(1).startsWith("2,X02,number past the table,,x02.dat,130,"), lines.at(1).constData());
    Entries again;
    QVERIFY(csv.readCsv(path, again.list));
    QCOMPARE(again.list.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(again.list.at(i).toFieldList(), loaded.list.at(i).toFieldList());
        QCOMPARE(again.list.at(i).errors, QStringList{targetError});
    }

    // An empty field is still written empty.
    ScheduleEntry empty;
    empty.targetElm.clear();
    // A cleared element writes field 5 empty.
    QCOMPARE(empty.toFieldList().at(5), QString());
}

// Older writers ended lines with a lone CR.
void TstCsv::crOnlyLineEnds()
{
    Entries loaded;
    QVERIFY(csv.readCsv(QStringLiteral(PRAVIX_SOURCE_DIR "/tests/schedule/fixtures/cr-only.csv"), loaded.list));
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0).comment, QStringLiteral("Cu foil, thin"));
    QCOMPARE(loaded.list.at(0).measTimes, QStringLiteral("30"));
    QCOMPARE(loaded.list.at(1).holderNo, QStringLiteral("2"));
    QCOMPARE(loaded.list.at(1).targetElm, QStringLiteral("Fe"));
    QCOMPARE(loaded.list.at(1).blocks, 2);
    // Step row 1 of the second entry reads as R0.
    QCOMPARE(loaded.list.at(1).stepBlocks.rows.at(1).startText, QStringLiteral("R0"));
    for (const ScheduleEntry &se : std::as_const(loaded.list))
        QVERIFY2(se.errors.isEmpty(), qPrintable(se.errors.join(QLatin1Char(' '))));
}

// A file that is not a schedule is given up after 1,000 lines that are not
// entries, and nothing of it is added; comments, blank lines and entries with
// defects of their own do not count.
void TstCsv::notAScheduleGivenUp_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("gaveUpAt");   // 0: read whole
    QTest::addColumn<int>("entries");

    const QByteArray entry = "1,S,c,,d.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,1,eV\n";
    QByteArray text;
    for (int i = 0; i < 1500; ++i)
        text += "line " + QByteArray::number(i) + " of a log, not a schedule\n";
    QTest::addRow("text") << text << 1000 << 0;
    QTest::addRow("entries, then text") << entry + entry + text << 1002 << 0;
    QByteArray junk(5 << 20, '\0');
    QRandomGenerator rng(99);
    for (char &c : junk)
        c = char(rng.bounded(256));
    // For random bytes, -1 asks only that the stop come at or after maxLinesNotEntries.
    QTest::addRow("5 MB of random bytes") << junk << -1 << 0;
    QByteArray fewer;
    for (int i = 0; i < 999; ++i)
        fewer += "no entry " + QByteArray::number(i) + '\n';
    // This stays one below the limit, so the file is read whole and each of its 1000 lines is
    // added as an entry.
    QTest::addRow("999 lines that are not entries") << fewer + entry << 0 << 1000;
    QByteArray comments;
    for (int i = 0; i < 3000; ++i)
        comments += "# comment " + QByteArray::number(i) + "\n\n";
    // 6000 comment and blank lines count for nothing.
    QTest::addRow("comments and blank lines") << comments + entry << 0 << 1;
    QByteArray unknown;
    for (int i = 0; i < 1200; ++i)
        unknown += "1,S,c,,d.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,abc,eV\n";
    // Entries with a word as block count are still entries, so all 1200 are added.
    QTest::addRow("entries with defects of their own") << unknown << 0 << 1200;
}

void TstCsv::notAScheduleGivenUp()
{
    QFETCH(QByteArray, content);
    QFETCH(int, gaveUpAt);
    QFETCH(int, entries);
    const QString path = dir.filePath(QStringLiteral("notschedule.csv"));
    QVERIFY(writeFile(path, content));
    Entries loaded;
    // One entry is in the list before reading, so the counts below include it.
    loaded.list.append(ScheduleEntry());
    const bool read = csv.readCsv(path, loaded.list);
    if (gaveUpAt == 0) {
        QVERIFY(read);
        QCOMPARE(csv.gaveUpAtLine(), 0);
        QCOMPARE(loaded.list.size(), entries + 1);
        return;
    }
    QVERIFY(!read);
    if (gaveUpAt > 0)
        QCOMPARE(csv.gaveUpAtLine(), gaveUpAt);
    else
        QVERIFY(csv.gaveUpAtLine() >= Csv::maxLinesNotEntries);
    // What was in the list before stays; nothing of the file is added.
    QCOMPARE(loaded.list.size(), 1);
    // The next file is read whole again.
    QVERIFY(writeFile(path, "1,S,c,,d.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,1,eV\n"));
    // A good file read next on the same Csv resets gaveUpAtLine to 0.
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(csv.gaveUpAtLine(), 0);
}

// Names with blanks and texts longer than a command line carries are the
// pre-flight check's findings: an older file holding them loads as before,
// values as written and no error of the entry's own.
void TstCsv::sentTextFindingsLeaveLoadingAlone()
{
    Entries loaded;
    QVERIFY(csv.readCsv(QStringLiteral(PRAVIX_SOURCE_DIR "/tests/schedule/fixtures/blank-names.csv"), loaded.list));
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0).holderNo, QStringLiteral("1 k"));
    QCOMPARE(loaded.list.at(0).dataFile, QStringLiteral("Cu foil.dat"));
    QCOMPARE(loaded.list.at(0).comment, QStringLiteral("Cu foil 10 um"));
    // Names are kept untrimmed, leading and trailing blanks included.
    QCOMPARE(loaded.list.at(1).holderNo, QStringLiteral(" 2 "));
    QCOMPARE(loaded.list.at(1).dataFile, QStringLiteral(" Cu-2.dat "));
    for (const ScheduleEntry &e : std::as_const(loaded.list))
        QVERIFY2(e.errors.isEmpty(), qPrintable(e.errors.join(QLatin1Char('|'))));

    const QString path = dir.filePath(QStringLiteral("long-comment.csv"));
    const QByteArray comment(70000, 'c');
    QVERIFY(writeFile(path, "1,S,\"" + comment + "\",,d.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,1,eV\n"));
    loaded.list.clear();
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(loaded.list.at(0).comment.size(), 70000);
    QVERIFY(loaded.list.at(0).errors.isEmpty());
    // The length gives no entry error; sentFieldTooLong names the field instead.
    QCOMPARE(loaded.list.at(0).sentFieldTooLong(), QStringLiteral("Sample Description/Comment"));
    // Written back as it was read.
    QVERIFY(csv.writeCsv(path, loaded.list));
    // Writing back keeps all 70000 characters.
    QVERIFY(fileContent(path).contains(comment));
}

QTEST_MAIN(TstCsv)
// A long schedule repeats a few scans over many samples; each of its entries
// must be what its line gives when read alone, errors included.
void TstCsv::linesOfOneScanReadAsAlone()
{
    const QByteArray std = ",Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,1,eV";
    // The typed-block tail has meas times "2,x" with one non-number, then three keV blocks of
    // start, points and delta.
    const QByteArray user = ",Zn,,N,-,Si(311),Step,Fluo,Def. User,XAFS,MyBlock.prm,\"2,x\",3,keV,"
                            "R-0.2,36,0.005,R-0.02,200,0.0005,R0.08,92,0.005";
    // The third entry has neither holder nor sample, the fourth a tab and the sixth a control byte
    // in the holder. The seventh has one field past its blocks, and the eighth and ninth stop
    // after the comment.
    const QByteArray lines[] = {
        "1,S1,Cu foil,,Cu-1.dat" + std,
        "2,S2,\"Cu, again\",Cu ref,Cu-2.dat" + std,
        ",,no holder,,Cu-3.dat" + std,
        "4,S4,tab\there,,Cu-4.dat" + std,
        "5,S5,Zn,,Zn-5.dat" + user,
        "6\x01,S6,Zn,,Zn-6.dat" + user,
        "7,S7,Zn,,Zn-7.dat" + user + ",R0.5",
        "8,S8,Cu",
        "9,S9,Cu",
        "10,S10,Zn,,Zn-10.dat" + user,
    };
    QByteArray content;
    for (const QByteArray &line : lines)
        content += line + '\n';
    const QString path = dir.filePath(QStringLiteral("repeated.csv"));
    QVERIFY(writeFile(path, content));
    Entries loaded;
    QVERIFY(csv.readCsv(path, loaded.list));
    QCOMPARE(loaded.list.size(), qsizetype(std::size(lines)));
    for (int i = 0; i < loaded.list.size(); ++i) {
        // A fresh entry per line: an entry read from the file must carry nothing over from the
        // lines before it, errors included.
        ScheduleEntry alone;
        QStringList errors, warnings;
        alone.fromFieldList(csv.readCsvLine(QString::fromUtf8(lines[i])), errors, warnings);
        // describe covers members the field list leaves out, so state leaking between entries
        // shows up here.
        QCOMPARE(describe(loaded.list.at(i)), describe(alone));
    }
    // These spot checks show that the compared entries do hold errors: the missing holder, the
    // tab, and the x in the meas times.
    QCOMPARE(loaded.list.at(2).errors.first(), holderError);
    QVERIFY(loaded.list.at(3).errors.last().contains(QStringLiteral("control character")));
    QVERIFY(loaded.list.at(4).errors.first().contains(QStringLiteral("\"x\"")));
}

#include "tst_csv.moc"
