/*
 * Unit tests of the configuration reader: splitting items with quotes, stripping comments, reading
 * command-line arguments, and reading files that use INCLUDE. Each test works on the shared object
 * from config(), which init() clears before every test function, so no test sees keys left by
 * another. The working directory is a temporary folder, where writeFile puts the files that
 * readFile and INCLUDE then open by bare name.
 */
#include "config.h"
#include "startup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class tst_Config : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString oldCwd;

    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile f(tmp.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        oldCwd = QDir::currentPath();
        // Include paths are relative to the working directory.
        QDir::setCurrent(tmp.path());
    }
    void cleanupTestCase() { QDir::setCurrent(oldCwd); }
    void init() { config().clear(); }

    // Each row gives the text, the item and remainder expected, and whether a debug message about
    // a malformed quote is expected; in "plain" the leading blanks are skipped while the remainder
    // keeps its own leading blank.
    void takeItem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("warns");
        QTest::addRow("empty") << "" << "" << "" << false;
        QTest::addRow("blanks only") << " \t " << "" << "" << false;
        QTest::addRow("plain") << "  abc def" << "abc" << " def" << false;
        QTest::addRow("last item") << "abc" << "abc" << "" << false;
        QTest::addRow("trailing blank") << "abc " << "abc" << " " << false;
        QTest::addRow("quoted with blank") << "\"a b\" c" << "a b" << " c" << false;
        // A closing quote ends the item at once even without a blank, so the rest starts directly
        // after it.
        QTest::addRow("quoted glued rest") << "\"a b\"c d" << "a b" << "c d" << false;
        // An unclosed quote takes the rest of the text as the item and warns.
        QTest::addRow("unclosed quote") << " \"a b c" << "a b c" << "" << true;
        // A quote inside an unquoted item is kept as a character and warns.
        QTest::addRow("ends in quote") << "ab\" c" << "ab\"" << " c" << true;
        QTest::addRow("tab separated") << "a\tb" << "a" << "\tb" << false;
        QTest::addRow("empty quotes") << "\"\" x" << "" << " x" << false;
    }
    void takeItem()
    {
        QFETCH(QString, text);
        QFETCH(QString, item);
        QFETCH(QString, rest);
        QFETCH(bool, warns);
        // ignoreMessage hides the expected message and also fails the row if it never comes, so
        // the warns column is really checked.
        if (warns)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("item is started from"));
        QString got;
        // The :: prefix selects the free function, since this test slot is also called takeItem.
        const QString remainder = ::takeItem(text, got);
        QCOMPARE(got, item);
        QCOMPARE(remainder, rest);
    }

    void itemsUntilEmpty()
    {
        // A text ending in white space yields one trailing empty item.
        QString rest = QStringLiteral("a b ");
        QStringList items;
        QString item;
        while (!rest.isEmpty()) {
            rest = ::takeItem(rest, item);
            items << item;
        }
        QCOMPARE(items, QStringList({"a", "b", ""}));
    }

    void stripComment_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<bool>("blank");
        QTest::addRow("no comment") << "KEY value" << "KEY value" << false;
        // The comment sign and everything after it are removed, but the blank before it stays.
        QTest::addRow("comment") << "KEY value # note" << "KEY value " << false;
        QTest::addRow("hash in quotes") << "KEY \"a#b\" # c" << "KEY \"a#b\" " << false;
        // A lone apostrophe opens a quote that runs to the line end, so the hash is kept; a
        // matched pair, as in the next row, closes again.
        QTest::addRow("apostrophe hides hash") << "KEY it's #1" << "KEY it's #1" << false;
        QTest::addRow("apostrophe pair") << "KEY 'x' # c" << "KEY 'x' " << false;
        QTest::addRow("only comment") << "   # c" << "   " << true;
        QTest::addRow("empty") << "" << "" << true;
        QTest::addRow("tabs") << "\t \t" << "\t \t" << true;
    }
    void stripComment()
    {
        QFETCH(QString, line);
        QFETCH(QString, stripped);
        QFETCH(bool, blank);
        QCOMPARE(::stripComment(line), stripped);
        // isBlankLine holds for empty lines, white space only, and comment only.
        QCOMPARE(isBlankLine(line), blank);
    }

    void readArgs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("english");
        QTest::addRow("none") << QStringList{"pravix"} << "config.cfg" << false;
        QTest::addRow("-c") << QStringList{"pravix", "-c", "a.cfg"} << "a.cfg" << false;
        // -config wins over -c in either order, while between two -c options the last one wins.
        QTest::addRow("-config wins after") << QStringList{"pravix", "-c", "a.cfg", "-config", "b.cfg"} << "b.cfg" << false;
        QTest::addRow("-config wins before") << QStringList{"pravix", "-config", "b.cfg", "-c", "a.cfg"} << "b.cfg" << false;
        QTest::addRow("repeated -c") << QStringList{"pravix", "-c", "a.cfg", "-c", "b.cfg"} << "b.cfg" << false;
        // -c with nothing after it, or followed by another option, leaves the path empty; in the
        // second case -e is still read as an option.
        QTest::addRow("-c last") << QStringList{"pravix", "-c"} << "" << false;
        QTest::addRow("-c then -e") << QStringList{"pravix", "-c", "-e"} << "" << true;
        // Option names are case-sensitive, so -C and -E are not recognised and the default
        // config.cfg stays.
        QTest::addRow("upper -C") << QStringList{"pravix", "-C", "x.cfg"} << "config.cfg" << false;
        QTest::addRow("upper -E") << QStringList{"pravix", "-E"} << "config.cfg" << false;
        // Only the one argument after -c is the path.
        QTest::addRow("unquoted blank") << QStringList{"pravix", "-c", "my", "file.cfg"} << "my" << false;
    }
    void readArgs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, path);
        QFETCH(bool, english);
        config().readArgs(args);
        QCOMPARE(configFilePath(), path);
        QCOMPARE(config().hasExact("-e"), english);
    }

    // exactValue gives the first argument after the option, values everything up to the next
    // option joined by a blank, as "x.cfg extra"; the default is used only for an absent option.
    void argsValueAndRest()
    {
        config().readArgs(QStringList{"pravix", "-c", "x.cfg", "extra", "-e", "ignored"});
        QCOMPARE(config().exactValue("-c"), QString("x.cfg"));
        QCOMPARE(config().values("-c"), QStringList{"x.cfg extra"});
        QCOMPARE(config().exactValue("-e"), QString("ignored"));
        QCOMPARE(config().value("-e", "dflt"), QString("ignored"));
        QCOMPARE(config().exactValue("-x", "dflt"), QString("dflt"));
    }

    // value() matches keys in any case and takes the first item without quotes, while hasExact
    // matches only the case written; values keeps the raw rest of each line after comment
    // stripping, with leading and trailing blanks. Of the two STARS_PORT lines the later wins, and
    // the CR before the last line end does not reach the value.
    void fileLines()
    {
        writeFile("lines.cfg",
                  "stars_ip 10.0.0.1\n"
                  "STARS_PORT 1\n"
                  "STARS_PORT 2   # later line wins\n"
                  "Crystal A 1 2 3\n"
                  "crystal B 4 5 6 \"alias x\"   # trailing blanks\n"
                  "\n   # comment only\n"
                  "NAME \"a b\" c\n"
                  "EMPTYKEY\n"
                  "Text \"x # y\" it's # z\r\n");
        QVERIFY(config().readFile("lines.cfg"));
        QCOMPARE(config().value("STARS_IP"), QString("10.0.0.1"));
        QCOMPARE(config().value("stars_port"), QString("2"));
        QCOMPARE(config().values("CRYSTAL"),
                 QStringList({" A 1 2 3", " B 4 5 6 \"alias x\"   "}));
        QCOMPARE(config().value("NAME"), QString("a b"));
        QCOMPARE(config().values("NAME"), QStringList{" \"a b\" c"});
        // A key with nothing after it is present with an empty value, so the default is not used.
        QCOMPARE(config().value("EMPTYKEY", "dflt"), QString());
        QCOMPARE(config().value("MISSING", "dflt"), QString("dflt"));
        QCOMPARE(config().value("Text"), QString("x # y"));
        QCOMPARE(config().values("Text"), QStringList{" \"x # y\" it's # z"});
        QVERIFY(config().hasExact("stars_ip"));
        QVERIFY(!config().hasExact("STARS_IP"));
    }

    // A file read after the arguments overrides an option those arguments set.
    void fileOverridesOption()
    {
        writeFile("o.cfg", "-root /from/file\n");
        config().readArgs(QStringList{"pravix", "-root", "/from/args"});
        QCOMPARE(rootDirectory(), QString("/from/args"));
        config().readFile("o.cfg");
        QCOMPARE(rootDirectory(), QString("/from/file"));
    }

    void rootDirectoryDefaults()
    {
        // With no root set, rootDirectory() falls back to the home directory.
        QCOMPARE(rootDirectory(), QDir::homePath());
        config().set("root_dir", "/r", "/r");
        QCOMPARE(rootDirectory(), QString("/r"));
    }

    // The lines of an included file count at the point of its INCLUDE: A 9 from mid.cfg comes
    // after A 1 and wins, yet values keeps both. INCLUDE matches in any case and may name a quoted
    // file; a missing include is logged, and reading goes on, so readFile still returns true.
    void includes()
    {
        writeFile("top.cfg", "A 1\nINCLUDE mid.cfg\nD 4\ninclude missing.cfg\nE 5\n");
        writeFile("mid.cfg", "B 2\nInclude \"leaf.cfg\"\nA 9\n");
        writeFile("leaf.cfg", "C 3\n");
        QTest::ignoreMessage(QtDebugMsg, "Can't open config file : missing.cfg");
        QVERIFY(config().readFile("top.cfg"));
        QCOMPARE(config().value("A"), QString("9"));
        QCOMPARE(config().value("B"), QString("2"));
        QCOMPARE(config().value("C"), QString("3"));
        QCOMPARE(config().value("D"), QString("4"));
        QCOMPARE(config().value("E"), QString("5"));
        QVERIFY(!config().hasExact("INCLUDE"));
        QCOMPARE(config().values("A"), QStringList({" 1", " 9"}));
    }

    // A file already in the chain of open includes is skipped with a message, so self.cfg is read
    // once and reading resumes after its INCLUDE line; the p to q to p cycle behaves the same.
    void includeCycle()
    {
        writeFile("self.cfg", "X 1\nINCLUDE self.cfg\nY 2\n");
        writeFile("p.cfg", "P 1\nINCLUDE q.cfg\nP2 2\n");
        writeFile("q.cfg", "Q 1\nINCLUDE p.cfg\nQ2 2\n");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("already being read"));
        QVERIFY(config().readFile("self.cfg"));
        QCOMPARE(config().values("X").size(), 1);
        QCOMPARE(config().value("Y"), QString("2"));

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("already being read"));
        QVERIFY(config().readFile("p.cfg"));
        QCOMPARE(config().values("P").size(), 1);
        QCOMPARE(config().value("P2"), QString("2"));
        QCOMPARE(config().value("Q2"), QString("2"));
    }

    void missingFile()
    {
        // A file that cannot be opened, including the empty path, makes readFile return false with
        // a message naming it.
        QTest::ignoreMessage(QtDebugMsg, "Can't open config file : nowhere.cfg");
        QVERIFY(!config().readFile("nowhere.cfg"));
        QTest::ignoreMessage(QtDebugMsg, "Can't open config file : ");
        QVERIFY(!config().readFile(""));
    }
};

QTEST_GUILESS_MAIN(tst_Config)
#include "tst_config.moc"
