/*
 * Tests saving and loading block files for a ScheduleEntry: the exact lines written for a default
 * entry, the suffix rule, round trips through every unit, an older record form, CR-only line ends,
 * and files that must be refused or must leave the entry as it was. Helpers turn an entry into
 * string lists, either what the executor reads or the state a load must not touch, so whole views
 * compare with one QCOMPARE. Every written file goes in the shared QTemporaryDir. initTestCase
 * must load the tables first, because edge energies come from the X-ray table.
 */
#include "blockfile.h"
#include "scheduleentry.h"
#include "scheduletestsetup.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Returns the non-empty lines, or an empty list when the file cannot be opened, so a trailing
// newline adds no entry.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // A short write counts as failure, not only a failed open.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// What the executor takes from an entry: unit, count, and per block the
// shown start and end, points and time.
QStringList executorView(const ScheduleEntry &se)
{
    QStringList view{QStringLiteral("unit %1 blocks %2").arg(se.blockUnit).arg(se.blocks)};
    const BlockSet &set = se.activeBlocks();
    // Block i ends at boundary i+1, so the active set must hold blocks+1 boundaries.
    for (int i = 0; i < se.blocks; ++i) {
        view << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(i)
                    .arg(fmtG(set.shownPosition(i)), fmtG(set.shownPosition(i + 1)))
                    .arg(set.rows.at(i).points())
                    .arg(se.measTime(i));
    }
    return view;
}

// The parts of an entry that a block file must not touch.
QStringList entryState(const ScheduleEntry &se)
{
    // The per-scan times, counts and raw row texts of both sets are appended, so a change to the
    // inactive set is caught too.
    QStringList state = se.toFieldList();
    state << se.quickMeasTimes << se.stepMeasTimes << QString::number(se.quickBlockCount)
          << QString::number(se.stepBlockCount);
    for (const BlockSet *set : {&se.quickBlocks, &se.stepBlocks}) {
        for (const BlockRow &row : set->rows)
            state << fmtG(row.position) + ' ' + row.pointsText;
    }
    return state;
}

} // namespace

class TstBlockFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void workedExample();
    void suffixRule_data();
    void suffixRule();
    void roundTrip_data();
    void roundTrip();
    void olderRecordForm();
    void dataFileLeftAlone();
    void emptyFile();
    void badContent_data();
    void badContent();
    void failedSaveKeepsOldFile();
    void crOnlyLineEnds();
    void notARegularFile_data();
    void notARegularFile();

private:
    QTemporaryDir dir;
};

void TstBlockFile::initTestCase()
{
    QVERIFY2(setUpScheduleTables(), "the X-ray table resource must load");
    QVERIFY(dir.isValid());
}

void TstBlockFile::workedExample()
{
    ScheduleEntry se;
    // Scan type 1 is the step scan, so the step set is the active one written first.
    se.setScanType(1);
    const QString path = dir.filePath(QStringLiteral("example.prm"));
    QVERIFY(saveBlockFile(se, path));

    // The table energy is scaled by 1000 to equal targetEdgeEnergy; every expected start is an
    // offset from it.
    const double e = xrayDataBase().element(QStringLiteral("Cu")).edges.at(0).energy * 1000;
    QCOMPARE(se.targetEdgeEnergy(), e);
    auto pos = [e](double offset) { return fmtG(e + offset); };
    // The active set comes first (N, U, B), then the quick set (QN, QB) and the step set (SN, SB).
    // Each B row is index, start, points and time, and the last row is the end boundary with zero
    // points and time. The one quick block runs from -300 to +1100 with 4665 points, and its
    // unused rows sit at the edge.
    const QStringList expected{
        "N 4", "U 0",
        "B 0 " + pos(-300) + " 40 1", "B 1 " + pos(-40) + " 300 1",
        "B 2 " + pos(50) + " 180 1", "B 3 " + pos(500) + " 100 1",
        "B 4 " + pos(1100) + " 0 0",
        "QN 1",
        "QB 0 " + pos(-300) + " 4665 300", "QB 1 " + pos(1100) + " 0 300",
        "QB 2 " + pos(0) + " 0 300", "QB 3 " + pos(0) + " 0 300",
        "QB 4 " + pos(0) + " 0 0",
        "SN 4",
        "SB 0 " + pos(-300) + " 40 1", "SB 1 " + pos(-40) + " 300 1",
        "SB 2 " + pos(50) + " 180 1", "SB 3 " + pos(500) + " 100 1",
        "SB 4 " + pos(1100) + " 0 0"};
    QCOMPARE(fileLines(path), expected);
}

void TstBlockFile::suffixRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    // The .prm suffix is added only when the name has none; the dot in the folder sub.d must not
    // count as one.
    QTest::addRow("no suffix") << "plain" << "plain.prm";
    QTest::addRow("other suffix kept") << "plain.txt" << "plain.txt";
    QTest::addRow("dotted folder, no suffix") << "sub.d/plain" << "sub.d/plain.prm";
}

void TstBlockFile::suffixRule()
{
    QFETCH(QString, name);
    QFETCH(QString, written);

    // mkpath also succeeds when the folder exists, so every row can call it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub.d")));
    ScheduleEntry se;
    QVERIFY(saveBlockFile(se, dir.filePath(name)));
    QVERIFY2(QFile::exists(dir.filePath(written)), qPrintable(written));
    // After a save, blockDefFile is MyBlock.prm for every path, so the saved path is not copied
    // into the entry.
    QCOMPARE(se.blockDefFile, QStringLiteral("MyBlock.prm"));
}

void TstBlockFile::roundTrip_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("step");
    QTest::addColumn<bool>("relative");

    // Units 0 to 3: step scans in both relative and absolute form, quick scans only relative,
    // which makes 12 rows.
    for (int unit = 0; unit < 4; ++unit) {
        for (bool relative : {false, true})
            QTest::addRow("step, %s, %s", unitNames[unit].name, relative ? "relative" : "absolute")
                << unit << true << relative;
        QTest::addRow("quick, %s", unitNames[unit].name) << unit << false << true;
    }
}

void TstBlockFile::roundTrip()
{
    QFETCH(int, unit);
    QFETCH(bool, step);
    QFETCH(bool, relative);

    // A hand-defined Fe entry: its rows are typed in eV, then shown in the unit.
    ScheduleEntry saved;
    saved.targetElm = QStringLiteral("Fe");
    saved.newTargetSelected();
    saved.setBlockDefType(2);
    saved.setScanType(step ? 1 : 0);
    // Six starts bound five step blocks; R marks a start relative to the edge, and toAbs below
    // makes them absolute for the absolute rows.
    const QStringList starts{"R-200", "R-30", "R20", "R300", "R800", "R1000"};
    const QStringList points{"20", "150", "56", "100", "40"};
    const int blocks = step ? 5 : 1;
    saved.newRequestedBlocks(blocks);
    saved.measTimes = step ? "1, 2, 3" : "240";
    BlockSet &set = saved.activeBlocks();
    for (int i = 0; i <= blocks; ++i) {
        // The quick scan gets one block, R-300 to R1100 with 4665 points.
        set.setStartText(i, step ? starts.at(i) : (i ? "R1100" : "R-300"));
        if (i < blocks)
            set.editPoints(i, step ? points.at(i) : "4665");
    }
    if (!relative)
        saved.toAbs();
    saved.setBlockUnit(unit);
    // The expected view is taken after the unit change, so it covers the conversion to the file's
    // unit and back.
    const QStringList expected = executorView(saved);

    const QString path = dir.filePath(QStringLiteral("trip%1%2%3.prm").arg(unit).arg(step).arg(relative));
    QVERIFY(saveBlockFile(saved, path));

    // The executor loads the file into an entry of the same scan type.
    ScheduleEntry loaded;
    loaded.setScanType(step ? 1 : 0);
    // The loading entry starts from another block definition type and default blocks, so a match
    // shows that the values came from the file.
    loaded.setBlockDefType(1);
    QCOMPARE(loadBlockFile(loaded, path), BlockFileRead::Loaded);
    QCOMPARE(executorView(loaded), expected);
    // The quick count is 1 for both scan types. The step count is the saved count for step rows
    // and stays at its default 4 for quick rows, so a quick file leaves the step count alone.
    QCOMPARE(loaded.quickBlockCount, step ? 1 : 1);
    QCOMPARE(loaded.stepBlockCount, step ? blocks : 4);
}

void TstBlockFile::olderRecordForm()
{
    const QString path = dir.filePath(QStringLiteral("older.prm"));
    // These rows have no index field, only start, points and time. The checks expect delta 8 for
    // the R-300 start, and the step times include 0 for the end row.
    QVERIFY(writeFile(path, "QN 1\nQB R-300 100 5\nQB R500 0 0\nSN 2\nSB 8000 10 2\nSB 8100 20 3\nSB 8300 0 0\n"));
    ScheduleEntry se;
    loadBlockFile(se, path);
    const BlockSet &quick = se.quickBlocks;
    QCOMPARE(quick.rows.at(0).startText, QStringLiteral("R-300"));
    QCOMPARE(quick.rows.at(0).points(), 100);
    QCOMPARE(quick.rows.at(0).deltaText, QStringLiteral("8"));
    QCOMPARE(se.measTime(0), 5.0);
    QCOMPARE(se.stepBlocks.count, 1);   // Blocks follows the quick scan on show
    QCOMPARE(se.stepBlockCount, 2);
    QCOMPARE(se.stepMeasTimes, QStringLiteral("2, 3, 0"));
    QCOMPARE(se.stepBlocks.rows.at(1).position, 8100.0);
    QCOMPARE(se.stepBlocks.rows.at(1).points(), 20);
}

void TstBlockFile::dataFileLeftAlone()
{
    const QString path = dir.filePath(QStringLiteral("scan.dat"));
    // The first line starts with 9809, so the file is taken as a data file and the block-like
    // lines after it are ignored.
    QVERIFY(writeFile(path, "  9809     AichiSR   BL5S1\nQN 3\nQB 0 7000 10 1\nU 2\n"));
    QCOMPARE(blockFileKind(path), BlockFileKind::Data9809);

    ScheduleEntry se;
    se.setScanType(1);
    const QStringList before = entryState(se);
    // A data file is reported and the entry state compares equal to what it was before.
    QCOMPARE(loadBlockFile(se, path), BlockFileRead::Data9809);
    QCOMPARE(entryState(se), before);

    // A file that cannot be opened changes nothing either.
    QCOMPARE(loadBlockFile(se, dir.filePath(QStringLiteral("missing.prm"))), BlockFileRead::Unreadable);
    QCOMPARE(blockFileKind(dir.filePath(QStringLiteral("missing.prm"))), BlockFileKind::Unreadable);
    QCOMPARE(entryState(se), before);
}

void TstBlockFile::emptyFile()
{
    const QString path = dir.filePath(QStringLiteral("empty.prm"));
    QVERIFY(writeFile(path, ""));
    // An empty file counts as Ordinary, not Unreadable. Loading it keeps every position and the
    // default counts, and measTimes stays 1,1,1,1 for the four blocks.
    QCOMPARE(blockFileKind(path), BlockFileKind::Ordinary);

    ScheduleEntry se;
    se.setScanType(1);
    QList<double> positions;
    for (const BlockSet *set : {&se.quickBlocks, &se.stepBlocks}) {
        for (const BlockRow &row : set->rows)
            positions << row.position;
    }
    loadBlockFile(se, path);
    QList<double> after;
    for (const BlockSet *set : {&se.quickBlocks, &se.stepBlocks}) {
        for (const BlockRow &row : set->rows)
            after << row.position;
    }
    QCOMPARE(after, positions);
    QCOMPARE(se.quickMeasTimes, QString());
    QCOMPARE(se.stepMeasTimes, QString());
    QCOMPARE(se.quickBlockCount, 1);
    QCOMPARE(se.stepBlockCount, 4);
    QCOMPARE(se.blocks, 4);
    QCOMPARE(se.measTimes, QStringLiteral("1,1,1,1"));
}

void TstBlockFile::badContent_data()
{
    QTest::addColumn<QByteArray>("content");

    // Words where numbers belong in each record kind, a record with no value, and a short SB line.
    QTest::addRow("words for numbers") << QByteArray("N x\nU abc\nQN zz\nQB a b c d e\nSN\nSB q\nSB 1 2\n");
    // Counts and a unit out of range, plus a points value too large for an int.
    QTest::addRow("huge counts and unit") << QByteArray("U 99\nQN 100000\nSN -5\nQB 0 8000 9999999999 1\n");
    QByteArray garbage(64 * 1024, '\0');
    // A fixed seed gives the same garbage on every run.
    QRandomGenerator rng(9809);
    for (char &c : garbage)
        c = char(rng.bounded(256));
    QTest::addRow("binary garbage") << garbage;
}

void TstBlockFile::badContent()
{
    QFETCH(QByteArray, content);

    const QString path = dir.filePath(QStringLiteral("bad.prm"));
    QVERIFY(writeFile(path, content));
    ScheduleEntry se;
    se.setScanType(1);
    loadBlockFile(se, path);
    // Whatever the content, every count stays within 1 to 10 and the fields outside the blocks
    // keep the default Cu values. The field list holds 18 fields plus 3 per block, so its length
    // must agree with blocks.
    QVERIFY(se.blocks >= 1 && se.blocks <= 10);
    QVERIFY(se.quickBlocks.count >= 1 && se.quickBlocks.count <= 10);
    QVERIFY(se.stepBlocks.count >= 1 && se.stepBlocks.count <= 10);
    QCOMPARE(se.targetElm, QStringLiteral("Cu"));
    QCOMPARE(se.dataFile, QStringLiteral("Cu-0001.dat"));
    QCOMPARE(se.scanType, 1);
    QCOMPARE(se.toFieldList().size(), 18 + 3 * se.blocks);
}

void TstBlockFile::failedSaveKeepsOldFile()
{
    ScheduleEntry se;
    // A directory in the way.
    const QString folder = dir.filePath(QStringLiteral("folder.prm"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.prm")));
    // Saving onto a directory fails and leaves the directory in place.
    QVERIFY(!saveBlockFile(se, folder));
    QVERIFY(QFileInfo(folder).isDir());
    // A folder that does not exist.
    QVERIFY(!saveBlockFile(se, dir.filePath(QStringLiteral("nowhere/b.prm"))));

    // The disk fills up halfway: the old file must survive.
    const QString path = dir.filePath(QStringLiteral("old.prm"));
    QVERIFY(writeFile(path, "OLD CONTENT\n"));
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default; ignoring it
    // turns the overflow into a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    // A 64-byte limit is smaller than the file for a default entry, so the write stops part way.
    small.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool ok = saveBlockFile(se, path);
    // The limit is restored before any check, because a failing QVERIFY returns early and later
    // tests need full-size writes.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY2(!ok, "a save that could not write everything must fail");
    // The old content is intact, so a partial write never replaced the file.
    QCOMPARE(fileLines(path), QStringList{"OLD CONTENT"});
}

// Older writers ended lines with a lone CR; the file reads as the same file
// with LF line ends.
void TstBlockFile::crOnlyLineEnds()
{
    // PRAVIX_SOURCE_DIR is joined to the literal at compile time, so the fixture is read from the
    // source tree.
    const QString fixture = QStringLiteral(PRAVIX_SOURCE_DIR "/tests/schedule/fixtures/cr-only.prm");
    ScheduleEntry se;
    QCOMPARE(loadBlockFile(se, fixture), BlockFileRead::Loaded);
    QCOMPARE(se.quickBlocks.rows.at(0).startText, QStringLiteral("R-300"));
    QCOMPARE(se.quickBlocks.rows.at(0).points(), 100);
    QCOMPARE(se.measTime(0), 5.0);
    // The expected values are the same as in olderRecordForm.
    QCOMPARE(se.stepBlockCount, 2);
    QCOMPARE(se.stepMeasTimes, QStringLiteral("2, 3, 0"));
    QCOMPARE(se.stepBlocks.rows.at(1).position, 8100.0);
}

// Only regular files of at most 1 MiB are read; anything else is unreadable,
// at once: a FIFO must not wait for a writer, a device or a huge sparse file
// must not be read to its end.
void TstBlockFile::notARegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    const QString fifo = dir.filePath(QStringLiteral("fifo.prm"));
    // The FIFO is made once, here in the data function, and every row shares the same folder.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::addRow("FIFO") << fifo << "not a regular file";
    QTest::addRow("/dev/zero") << "/dev/zero" << "not a regular file";
    QTest::addRow("a folder") << dir.path() << "not a regular file";
    const QString sparse = dir.filePath(QStringLiteral("sparse.prm"));
    QFile big(sparse);
    // resize extends the file to 1 GiB without writing data, so only a size check can refuse it
    // quickly.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
    big.close();
    QTest::addRow("1 GB sparse file") << sparse << "larger than 1 MiB";
    const QString over = dir.filePath(QStringLiteral("over.prm"));
    // MaxBlockFileSize plus one byte of newlines.
    QVERIFY(writeFile(over, QByteArray(MaxBlockFileSize + 1, '\n')));
    QTest::addRow("one byte over 1 MiB") << over << "larger than 1 MiB";
    // For a missing file, the reason is the system's error text.
    QTest::addRow("missing") << dir.filePath(QStringLiteral("missing.prm")) << "No such file";
}

void TstBlockFile::notARegularFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    ScheduleEntry se;
    se.setScanType(1);
    const QStringList before = entryState(se);
    QString why;
    // The reason must name both the cause and the path.
    QCOMPARE(loadBlockFile(se, path, &why), BlockFileRead::Unreadable);
    QVERIFY2(why.contains(reason), qPrintable(why));
    QVERIFY2(why.contains(path), qPrintable(why));
    QCOMPARE(blockFileKind(path), BlockFileKind::Unreadable);
    QCOMPARE(entryState(se), before);
    QByteArray bytes;
    // readBlockFileBytes refuses the same files and leaves the buffer empty.
    QVERIFY(!readBlockFileBytes(path, bytes));
    QVERIFY(bytes.isEmpty());

    // A file of exactly 1 MiB is still read.
    const QString full = dir.filePath(QStringLiteral("full.prm"));
    QVERIFY(writeFile(full, QByteArray(MaxBlockFileSize, '\n')));
    // Exactly MaxBlockFileSize bytes still loads, so the limit is inclusive. se is reused here,
    // after its own checks are done.
    QCOMPARE(loadBlockFile(se, full), BlockFileRead::Loaded);
}

// QTEST_MAIN, unlike QTEST_GUILESS_MAIN, creates a GUI application for the run.
QTEST_MAIN(TstBlockFile)
#include "tst_blockfile.moc"
