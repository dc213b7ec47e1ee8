/*
 * Qt Test cases for LogArea, a widget that shows stamped, coloured log lines in a plain-text view
 * and can copy each line to a chosen file and to a per-day file in a log folder. Most cases use
 * FixedClockLog so every line carries one known stamp. Each case then reads the result back
 * through child widgets found by object name and through the files on disk. Every case builds its
 * own log area and its own temporary folder, so no state passes between cases.
 */
#include "logarea.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QScrollBar>

// A log area with a clock the test sets.
class FixedClockLog : public LogArea
{
public:
    using LogArea::LogArea;
    // Every stamp is built from this value, and a test may reassign it between lines, as dayFiles
    // does to cross midnight; the expected strings show the stamp as two-digit year, month, day,
    // the time to the millisecond, then a colon and a space.
    QDateTime clock = QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9, 42));

protected:
    // Overrides LogArea's clock hook, so stamps and the choice of day file both follow clock
    // rather than the system time.
    QDateTime now() const override { return clock; }
};

class tst_LogArea : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void timeStampAndColour();
    void cursorPlacement_data();
    void cursorPlacement();
    void lineLimitSparesTheFile();
    void fileNameChangeTakesEffectNextLine();
    void unwritableFileOneRedLine_data();
    void unwritableFileOneRedLine();
    void verbose();
    void longLineCut();
    void dayFiles();
    void oldDayFilesRemoved();

private:
    // These helpers find children by object name and return null when no child has that name, so
    // each name here must match the one LogArea gives its widget.
    static QPlainTextEdit *disp(LogArea &a) { return a.findChild<QPlainTextEdit *>("LogDisp"); }
    static QCheckBox *box(LogArea &a, const char *name) { return a.findChild<QCheckBox *>(name); }
    static QLineEdit *fileName(LogArea &a) { return a.findChild<QLineEdit *>("LogFileName"); }
    // Empty lines are dropped, so a trailing newline adds no entry; a file that cannot be opened
    // gives an empty list, which lets a test compare with an expected list without first checking
    // that the file exists.
    static QStringList fileLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

void tst_LogArea::defaults()
{
    // The second argument is the display's line limit; lineLimitSparesTheFile shows that 2000
    // lines fit and the 2001st pushes out the oldest.
    LogArea a(nullptr, 2000);
    QVERIFY(!box(a, "IsWriteTo")->isChecked());
    QVERIFY(box(a, "KeepAtEnd")->isChecked());
    QVERIFY(!box(a, "Verbose")->isChecked());
    const QString name = fileName(a)->text();
    // The digit groups are matched only by shape, so this case can use LogArea's real clock.
    QVERIFY2(QRegularExpression(QStringLiteral("/log-\\d{6}-\\d{6}\\.dat$")).match(name).hasMatch(), qPrintable(name));
    QVERIFY2(QFileInfo(name).isAbsolute(), qPrintable(name));
    QVERIFY2(!QFile::exists(name), "the log file is created only by the first written line");
}

void tst_LogArea::timeStampAndColour()
{
    FixedClockLog a(nullptr, 2000);
    // A line logged without a colour comes out black, as the second block shows.
    a.log(QStringLiteral("hello"), Qt::red);
    a.log(QStringLiteral("plain"));
    QTextDocument *doc = disp(a)->document();
    QCOMPARE(doc->findBlockByNumber(0).text(), QStringLiteral("26/03/03 14:05:09.042: hello"));
    // Colour is read from the first fragment of the block, which is the stamp, so the stamp must
    // carry the line's colour too, not only the message.
    QCOMPARE(doc->findBlockByNumber(0).begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    QCOMPARE(doc->findBlockByNumber(1).begin().fragment().charFormat().foreground().color(), QColor(Qt::black));
}

// New lines go at the end whether or not the view follows them, and the
// operator's cursor stays where it was put.
void tst_LogArea::cursorPlacement_data()
{
    QTest::addColumn<bool>("keepAtEnd");
    QTest::addRow("keep at end") << true;
    QTest::addRow("view stays") << false;
}

void tst_LogArea::cursorPlacement()
{
    QFETCH(bool, keepAtEnd);
    FixedClockLog a(nullptr, 2000);
    // A fixed size gives the view a scroll range, since 100 lines overflow 200 pixels.
    a.resize(400, 200);
    for (int i = 0; i < 100; ++i)
        a.log(i == 0 ? QStringLiteral("a") : i == 1 ? QStringLiteral("b") : QString::number(i));
    // Set only after the first 100 lines, so just the two lines logged below depend on it.
    box(a, "KeepAtEnd")->setChecked(keepAtEnd);
    // The operator clicks at the start of the second line, at the top of the log.
    QTextCursor c(disp(a)->document()->findBlockByNumber(1));
    disp(a)->setTextCursor(c);
    // Scrolls away from the end; with Keep At End ticked, the next lines must bring the bar back
    // to its maximum.
    disp(a)->verticalScrollBar()->setValue(0);
    a.log(QStringLiteral("X"));
    a.log(QStringLiteral("Y"));
    QStringList got;
    // Every stamp has this length because the clock never changes, so mid() strips exactly the
    // stamp from each block.
    const int stamp = QStringLiteral("26/03/03 14:05:09.042: ").size();
    for (QTextBlock b = disp(a)->document()->begin(); b.isValid(); b = b.next())
        got << b.text().mid(stamp);
    QCOMPARE(got.mid(0, 2), QStringList({"a", "b"}));
    // The last block is empty because each line ends in a newline: 100 lines plus X and Y make 102
    // text blocks, and the empty one makes 103.
    QCOMPARE(got.mid(got.size() - 3), QStringList({"X", "Y", ""}));
    QCOMPARE(got.size(), 103);
    // Block 1, position 0 is where the operator's cursor was put, and appending lines must not
    // move it.
    QCOMPARE(disp(a)->textCursor().blockNumber(), 1);
    QCOMPARE(disp(a)->textCursor().positionInBlock(), 0);
    QScrollBar *bar = disp(a)->verticalScrollBar();
    if (keepAtEnd)
        QCOMPARE(bar->value(), bar->maximum());
    else
        QCOMPARE(bar->value(), 0);
}

// The display drops its oldest line past the limit, but the file keeps every line.
void tst_LogArea::lineLimitSparesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FixedClockLog a(nullptr, 2000);
    const QString path = dir.filePath(QStringLiteral("run.log"));
    fileName(a)->setText(path);
    box(a, "IsWriteTo")->setChecked(true);
    for (int i = 1; i <= 2000; ++i)
        a.log(QString::number(i));
    QTextDocument *doc = disp(a)->document();
    QVERIFY2(doc->findBlockByNumber(0).text().endsWith(QStringLiteral(": 1")), "2000 lines fit the display");
    a.log(QStringLiteral("2001"));
    QVERIFY2(doc->findBlockByNumber(0).text().endsWith(QStringLiteral(": 2")),
             qPrintable(doc->findBlockByNumber(0).text()));
    QVERIFY(doc->findBlockByNumber(1999).text().endsWith(QStringLiteral(": 2001")));
    const QStringList lines = fileLines(path);
    // All 2001 lines are in the file, each with the same stamp as on screen.
    QCOMPARE(lines.size(), 2001);
    QCOMPARE(lines.first(), QStringLiteral("26/03/03 14:05:09.042: 1"));
    QCOMPARE(lines.last(), QStringLiteral("26/03/03 14:05:09.042: 2001"));
}

void tst_LogArea::fileNameChangeTakesEffectNextLine()
{
    QTemporaryDir dir;
    FixedClockLog a(nullptr, 2000);
    const QString first = dir.filePath(QStringLiteral("a.log"));
    const QString second = dir.filePath(QStringLiteral("b.log"));
    fileName(a)->setText(first);
    // Logged before Write To is ticked, so this line must reach no file.
    a.log(QStringLiteral("not written"));
    box(a, "IsWriteTo")->setChecked(true);
    a.log(QStringLiteral("one"));
    // Another program may move the file between lines: the next line recreates it.
    QVERIFY(QFile::rename(first, dir.filePath(QStringLiteral("moved.log"))));
    // The name is used afresh for the next line: "two" lands in a new file under the old name, not
    // in the moved one.
    a.log(QStringLiteral("two"));
    fileName(a)->setText(second);
    // Changing the text of the name field is enough to send the next line to the new file.
    a.log(QStringLiteral("three"));
    QCOMPARE(fileLines(dir.filePath(QStringLiteral("moved.log"))), QStringList({"26/03/03 14:05:09.042: one"}));
    QCOMPARE(fileLines(first), QStringList({"26/03/03 14:05:09.042: two"}));
    QCOMPARE(fileLines(second), QStringList({"26/03/03 14:05:09.042: three"}));
}

// A log file that cannot be written loses no line from the display, and the
// operator hears of it once in red, not once per line; every line tries the
// file again, and a later failure after a good line is reported again.
void tst_LogArea::unwritableFileOneRedLine_data()
{
    // Four ways to fail: a parent folder that does not exist, /dev/full, which opens but refuses
    // every write, a name that is a folder, and an empty name.
    QTest::addColumn<QString>("name");
    QTest::addRow("missing folder") << "missing/dir/x.log";
    QTest::addRow("full disk") << "/dev/full";
    QTest::addRow("a directory") << ".";
    QTest::addRow("no name") << "";
}

void tst_LogArea::unwritableFileOneRedLine()
{
    QFETCH(QString, name);
    // /dev/full is found only on Linux-like systems, and elsewhere this row is skipped.
    if (name == QLatin1String("/dev/full") && !QFileInfo::exists(name))
        QSKIP("no /dev/full here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Relative names go inside the temporary folder, so "." becomes that folder itself; the empty
    // name and the absolute one are used as given.
    const QString bad = name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : dir.filePath(name);
    FixedClockLog a(nullptr, 2000);
    box(a, "IsWriteTo")->setChecked(true);
    fileName(a)->setText(bad);
    a.log(QStringLiteral("one"));
    a.log(QStringLiteral("two"));
    a.log(QStringLiteral("three"));

    QTextDocument *doc = disp(a)->document();
    auto text = [doc](int i) { return doc->findBlockByNumber(i).text(); };
    auto colour = [doc](int i) { return doc->findBlockByNumber(i).begin().fragment().charFormat().foreground().color(); };
    // Five blocks: one, the red error, two, three and the trailing empty block; all three writes
    // failed, yet the error shows only once, after the first line.
    QCOMPARE(doc->blockCount(), 5);
    QCOMPARE(text(0), QStringLiteral("26/03/03 14:05:09.042: one"));
    // The failing name is quoted in brackets, and startsWith allows more text after it, such as
    // the system's reason.
    QVERIFY2(text(1).startsWith(QStringLiteral("26/03/03 14:05:09.042: Cannot write the log file [%1]").arg(bad)),
             qPrintable(text(1)));
    QCOMPARE(colour(1), QColor(Qt::red));
    QCOMPARE(text(2), QStringLiteral("26/03/03 14:05:09.042: two"));
    QCOMPARE(text(3), QStringLiteral("26/03/03 14:05:09.042: three"));
    // Writing a line does not create the missing parent folders.
    if (name.startsWith(QLatin1String("missing")))
        QVERIFY(!QFile::exists(bad));

    // Writing works again with the next line, and fails again later.
    const QString good = dir.filePath(QStringLiteral("good.log"));
    // A good name makes the next line reach the file, and this also resets the once-only report,
    // so a later failure is reported again.
    fileName(a)->setText(good);
    a.log(QStringLiteral("four"));
    QCOMPARE(fileLines(good), QStringList({"26/03/03 14:05:09.042: four"}));
    fileName(a)->setText(bad);
    a.log(QStringLiteral("five"));
    a.log(QStringLiteral("six"));
    // Blocks 4 to 8 hold four, five, the new red error, six and the trailing empty block; as with
    // the first failure, the error follows the line whose write failed.
    QCOMPARE(doc->blockCount(), 9);
    QVERIFY2(text(6).contains(QStringLiteral("Cannot write the log file")), qPrintable(text(6)));
    QCOMPARE(text(7), QStringLiteral("26/03/03 14:05:09.042: six"));
}

void tst_LogArea::verbose()
{
    QTemporaryDir dir;
    FixedClockLog a(nullptr, 2000);
    const QString path = dir.filePath(QStringLiteral("v.log"));
    fileName(a)->setText(path);
    box(a, "IsWriteTo")->setChecked(true);
    // While Verbose is unticked, vlog reaches neither the display nor the file, even with Write To
    // ticked.
    a.vlog(QStringLiteral("hidden"));
    QVERIFY(disp(a)->toPlainText().isEmpty());
    QVERIFY(!QFile::exists(path));
    box(a, "Verbose")->setChecked(true);
    // Once Verbose is ticked, vlog behaves like log, colour included.
    a.vlog(QStringLiteral("shown"), Qt::blue);
    QCOMPARE(fileLines(path), QStringList({"26/03/03 14:05:09.042: shown"}));
    QCOMPARE(disp(a)->document()->firstBlock().begin().fragment().charFormat().foreground().color(), QColor(Qt::blue));
}

// A huge text (a comment of megabytes read from a file) shows as a short
// line at once; the file keeps more of it, but not all.
void tst_LogArea::longLineCut()
{
    QTemporaryDir dir;
    FixedClockLog a(nullptr, 2000);
    const QString path = dir.filePath(QStringLiteral("long.log"));
    fileName(a)->setText(path);
    box(a, "IsWriteTo")->setChecked(true);
    // Over four million characters, far past both the shown limit and the written limit.
    const QString huge = QStringLiteral("SetXafsMeasComment ") + QString(4 * 1024 * 1024, QLatin1Char('c'));
    a.log(huge);
    a.log(QStringLiteral("after"));
    QTextDocument *doc = disp(a)->document();
    const QString shown = doc->findBlockByNumber(0).text();
    // On screen the whole block, stamp included, is exactly MaxShownChars long and ends with the
    // cut mark QChar(0x2026).
    QCOMPARE(shown.size(), LogArea::MaxShownChars);
    QVERIFY2(shown.startsWith(QStringLiteral("26/03/03 14:05:09.042: SetXafsMeasComment ccc")), qPrintable(shown.left(60)));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(doc->findBlockByNumber(1).text().endsWith(QStringLiteral(": after")));
    const QStringList lines = fileLines(path);
    // The cut text is still written as one line, so "after" stays a line of its own.
    QCOMPARE(lines.size(), 2);
    // In the file the stamp is not counted: the text after it, mark included, is exactly
    // MaxWrittenChars long.
    QCOMPARE(lines.at(0).size(), QStringLiteral("26/03/03 14:05:09.042: ").size() + LogArea::MaxWrittenChars);
    QVERIFY(lines.at(0).endsWith(QChar(0x2026)));
    // A short line is never cut, and a cut never splits a character in two.
    QCOMPARE(LogArea::cutLine(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    const QString pairs = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10);
    // The string is made of surrogate pairs, so a cut at 6 UTF-16 units could fall inside one; the
    // check is that the unit before the final mark is not a lone high surrogate.
    const QString cut = LogArea::cutLine(pairs, 6);
    QVERIFY2(!cut.at(cut.size() - 2).isHighSurrogate(), qPrintable(cut));
}

// Every line goes to the day's file in the log folder too, whether or not
// "Write To" is ticked; a new day starts a new file.
void tst_LogArea::dayFiles()
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("log"));
    FixedClockLog a(nullptr, 2000);
    // No count of days is given, and the folder does not exist yet; the first line creates it.
    a.setLogDir(logDir);
    a.log(QStringLiteral("first"));
    a.log(QStringLiteral("second"), Qt::red);
    // The day file is an absolute path in the log folder, named log- followed by the date as
    // yyMMdd and .dat.
    QCOMPARE(a.dayFile(QDate(2026, 3, 3)), QDir(logDir).absoluteFilePath(QStringLiteral("log-260303.dat")));
    // Both lines reach the day file although Write To was never ticked, and the colour is not
    // written.
    QCOMPARE(fileLines(a.dayFile(QDate(2026, 3, 3))),
             QStringList({"26/03/03 14:05:09.042: first", "26/03/03 14:05:09.042: second"}));
    // Moving the clock past midnight switches files at the next line, and the earlier day's file
    // keeps its two lines.
    a.clock = QDateTime(QDate(2026, 3, 4), QTime(0, 0, 1));
    a.log(QStringLiteral("next day"));
    QCOMPARE(fileLines(a.dayFile(QDate(2026, 3, 4))), QStringList({"26/03/04 00:00:01.000: next day"}));
    QCOMPARE(fileLines(a.dayFile(QDate(2026, 3, 3))).size(), 2);

    // A folder that cannot be made is said once, in red, and the log goes on.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    // A plain file named "file" stands where the log folder's parent should be, so that folder
    // cannot be made.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FixedClockLog b(nullptr, 2000);
    b.setLogDir(dir.filePath(QStringLiteral("file/log")));
    b.log(QStringLiteral("one"));
    b.log(QStringLiteral("two"));
    QTextDocument *doc = disp(b)->document();
    // Four blocks: one, the red error, two and the trailing empty block; the display goes on, and
    // the error is not repeated for two.
    QCOMPARE(doc->blockCount(), 4);
    QVERIFY2(doc->findBlockByNumber(1).text().contains(QStringLiteral("Cannot write the day's log file")),
             qPrintable(doc->findBlockByNumber(1).text()));
    QCOMPARE(doc->findBlockByNumber(1).begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
}

// Day files older than the days kept go when a day's first line is written;
// other files in the folder stay.
void tst_LogArea::oldDayFilesRemoved()
{
    QTemporaryDir dir;
    // Only names of the plain day form count as candidates; the one with a time part and notes.dat
    // must survive whatever their age.
    const QStringList names = {"log-260201.dat", "log-260202.dat", "log-260203.dat", "log-260302.dat",
                               "log-251231.dat", "log-260201-120000.dat", "notes.dat", "log-991231.dat"};
    for (const QString &n : names) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FixedClockLog a(nullptr, 2000);
    // 30 days are kept, and removal runs as this first line of the day is written; that line also
    // creates the day's own file, which appears in the listing.
    a.setLogDir(dir.path(), 30);
    a.log(QStringLiteral("line"));
    // Listed by name, so the expected list is in sort order, not in the order the files were made.
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // 2026-03-03 less 30 days is 2026-02-01: that day stays, older ones go.
    QCOMPARE(left, QStringList({"log-260201-120000.dat", "log-260201.dat", "log-260202.dat", "log-260203.dat",
                                "log-260302.dat", "log-260303.dat", "notes.dat"}));
}

QTEST_MAIN(tst_LogArea)
#include "tst_logarea.moc"
