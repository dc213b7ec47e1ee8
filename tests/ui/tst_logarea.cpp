#include "logarea.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

// A log area with a clock the test sets.
class FixedClockLog : public LogArea
{
public:
    using LogArea::LogArea;
    QDateTime clock = QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9, 42));

protected:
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

private:
    static QTextEdit *disp(LogArea &a) { return a.findChild<QTextEdit *>("LogDisp"); }
    static QCheckBox *box(LogArea &a, const char *name) { return a.findChild<QCheckBox *>(name); }
    static QLineEdit *fileName(LogArea &a) { return a.findChild<QLineEdit *>("LogFileName"); }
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
    LogArea a(nullptr, 2000);
    QVERIFY(!box(a, "IsWriteTo")->isChecked());
    QVERIFY(box(a, "KeepAtEnd")->isChecked());
    QVERIFY(!box(a, "Verbose")->isChecked());
    const QString name = fileName(a)->text();
    QVERIFY2(QRegularExpression(QStringLiteral("/log-\\d{6}-\\d{6}\\.dat$")).match(name).hasMatch(), qPrintable(name));
    QVERIFY2(QFileInfo(name).isAbsolute(), qPrintable(name));
    QVERIFY2(!QFile::exists(name), "the log file is created only by the first written line");
}

void tst_LogArea::timeStampAndColour()
{
    FixedClockLog a(nullptr, 2000);
    a.log(QStringLiteral("hello"), Qt::red);
    a.log(QStringLiteral("plain"));
    QTextDocument *doc = disp(a)->document();
    QCOMPARE(doc->findBlockByNumber(0).text(), QStringLiteral("26/03/03 14:05:09.042: hello"));
    QCOMPARE(doc->findBlockByNumber(0).begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    QCOMPARE(doc->findBlockByNumber(1).begin().fragment().charFormat().foreground().color(), QColor(Qt::black));
}

void tst_LogArea::cursorPlacement_data()
{
    QTest::addColumn<bool>("keepAtEnd");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("keep at end") << true << QStringList({"a", "X", "b", "Y", ""});
    QTest::addRow("stay at cursor") << false << QStringList({"a", "X", "Y", "b", ""});
}

void tst_LogArea::cursorPlacement()
{
    QFETCH(bool, keepAtEnd);
    QFETCH(QStringList, expected);
    FixedClockLog a(nullptr, 2000);
    a.log(QStringLiteral("a"));
    a.log(QStringLiteral("b"));
    box(a, "KeepAtEnd")->setChecked(keepAtEnd);
    // The operator puts the cursor at the start of the second line.
    QTextCursor c(disp(a)->document()->findBlockByNumber(1));
    disp(a)->setTextCursor(c);
    a.log(QStringLiteral("X"));
    a.log(QStringLiteral("Y"));
    QStringList got;
    const int stamp = QStringLiteral("26/03/03 14:05:09.042: ").size();
    for (QTextBlock b = disp(a)->document()->begin(); b.isValid(); b = b.next())
        got << b.text().mid(stamp);
    QCOMPARE(got, expected);
}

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
    a.log(QStringLiteral("not written"));
    box(a, "IsWriteTo")->setChecked(true);
    a.log(QStringLiteral("one"));
    // Another program may move the file between lines: the next line recreates it.
    QVERIFY(QFile::rename(first, dir.filePath(QStringLiteral("moved.log"))));
    a.log(QStringLiteral("two"));
    fileName(a)->setText(second);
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
    QTest::addColumn<QString>("name");
    QTest::addRow("missing folder") << "missing/dir/x.log";
    QTest::addRow("full disk") << "/dev/full";
    QTest::addRow("a directory") << ".";
    QTest::addRow("no name") << "";
}

void tst_LogArea::unwritableFileOneRedLine()
{
    QFETCH(QString, name);
    if (name == QLatin1String("/dev/full") && !QFileInfo::exists(name))
        QSKIP("no /dev/full here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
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
    QCOMPARE(doc->blockCount(), 5);
    QCOMPARE(text(0), QStringLiteral("26/03/03 14:05:09.042: one"));
    QVERIFY2(text(1).startsWith(QStringLiteral("26/03/03 14:05:09.042: Cannot write the log file [%1]").arg(bad)),
             qPrintable(text(1)));
    QCOMPARE(colour(1), QColor(Qt::red));
    QCOMPARE(text(2), QStringLiteral("26/03/03 14:05:09.042: two"));
    QCOMPARE(text(3), QStringLiteral("26/03/03 14:05:09.042: three"));
    if (name.startsWith(QLatin1String("missing")))
        QVERIFY(!QFile::exists(bad));

    // Writing works again with the next line, and fails again later.
    const QString good = dir.filePath(QStringLiteral("good.log"));
    fileName(a)->setText(good);
    a.log(QStringLiteral("four"));
    QCOMPARE(fileLines(good), QStringList({"26/03/03 14:05:09.042: four"}));
    fileName(a)->setText(bad);
    a.log(QStringLiteral("five"));
    a.log(QStringLiteral("six"));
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
    a.vlog(QStringLiteral("hidden"));
    QVERIFY(disp(a)->toPlainText().isEmpty());
    QVERIFY(!QFile::exists(path));
    box(a, "Verbose")->setChecked(true);
    a.vlog(QStringLiteral("shown"), Qt::blue);
    QCOMPARE(fileLines(path), QStringList({"26/03/03 14:05:09.042: shown"}));
    QCOMPARE(disp(a)->document()->firstBlock().begin().fragment().charFormat().foreground().color(), QColor(Qt::blue));
}

QTEST_MAIN(tst_LogArea)
#include "tst_logarea.moc"
