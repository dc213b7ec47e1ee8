/*
 * Unit tests of the configuration reader: item splitting with quotes, # comments, command-line
 * options, where the configuration file is searched for, and file reading with INCLUDE, mixed-case
 * keys, various line ends and non-regular files. All tests go through the process-wide config()
 * object, which init() clears before each test. The whole test case runs inside a temporary
 * directory because relative file names, INCLUDE targets among them, resolve against the working
 * directory. Diagnostics arrive as debug messages, so tests that expect one register it with
 * ignoreMessage beforehand; a registered message that never comes fails the test.
 */
#include "config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class tst_Config : public QObject
{
    Q_OBJECT

private:
    // One temporary directory for the whole test case; every file the tests write lives in it and
    // is removed with it.
    QTemporaryDir tmp;
    QString oldCwd;

    // Creates or truncates name under tmp. The file is flushed and closed when f goes out of
    // scope.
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
        // Saved here and restored in cleanupTestCase.
        oldCwd = QDir::currentPath();
        // Include paths are relative to the working directory.
        QDir::setCurrent(tmp.path());
    }
    void cleanupTestCase() { QDir::setCurrent(oldCwd); }
    // config() is shared by all tests, so each one starts empty; the "-c last" row of readArgs
    // relies on no earlier -c being left.
    void init() { config().clear(); }

    void takeItem_data()
    {
        // Columns: the input, the item taken, the text left after it, and whether a quote-mismatch
        // message is expected. Leading blanks are skipped, but the blank after an item stays in
        // the rest, e.g. "  abc def" gives abc and " def".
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
        // A closing quote ends the item even with no blank after it, so the rest starts at c.
        QTest::addRow("quoted glued rest") << "\"a b\"c d" << "a b" << "c d" << false;
        // An unclosed quote takes everything to the end of the text, with a message.
        QTest::addRow("unclosed quote") << " \"a b c" << "a b c" << "" << true;
        // A quote closing an unquoted item stays part of the item, with a message.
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
        // ignoreMessage must be registered before the call that prints the message.
        if (warns)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("item is started from"));
        QString got;
        const QString remainder = ::takeItem(text, got);
        QCOMPARE(got, item);
        QCOMPARE(remainder, rest);
    }

    // The cursor form gives the same item and leaves the same rest, also
    // when it starts in the middle of a line.
    void takeItemAt_data() { takeItem_data(); }
    void takeItemAt()
    {
        QFETCH(QString, text);
        QFETCH(QString, item);
        QFETCH(QString, rest);
        QFETCH(bool, warns);
        // Each row runs once from the start of the line and once after "xyz", so the item must be
        // read from pos and not from the start of the line.
        for (const QString &before : {QString(), QStringLiteral("xyz")}) {
            if (warns)
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression("item is started from"));
            const QString line = before + text;
            // pos is a cursor into line; takeItemAt advances it past the item it takes.
            qsizetype pos = before.size();
            QString got;
            ::takeItemAt(line, pos, got);
            QCOMPARE(got, item);
            // line.mid(pos) must equal takeItem's rest, so both forms stop at the same place.
            QCOMPARE(line.mid(pos), rest);
        }
    }

    void splitItems_data()
    {
        // Blanks alone give one empty item and an empty text gives none. A trailing blank gives a
        // final empty item, e.g. "a b " splits into a, b and "".
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("warns");
        QTest::addRow("empty") << "" << QStringList() << false;
        QTest::addRow("blanks only") << "  " << QStringList{""} << false;
        QTest::addRow("plain") << " a bc  d" << QStringList{"a", "bc", "d"} << false;
        QTest::addRow("trailing blank") << "a b " << QStringList{"a", "b", ""} << false;
        QTest::addRow("quoted") << "\"a b\" c \"\"" << QStringList{"a b", "c", ""} << false;
        QTest::addRow("glued after quote") << "\"a\"b c" << QStringList{"a", "b", "c"} << false;
        // An unclosed quote in a list gives a different message from takeItem's: "not ended by
        // quote".
        QTest::addRow("unclosed quote") << "a \"b c" << QStringList{"a", "b c"} << true;
    }
    void splitItems()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QFETCH(bool, warns);
        if (warns)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("not ended by quote"));
        QCOMPARE(::splitItems(text), items);
        // What a reader looping over takeItem gets.
        if (warns)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("not ended by quote"));
        QStringList looped;
        QString rest = text, item;
        // Taking items until the rest is empty: a rest of " " still yields one more item, the
        // empty one, as splitItems does.
        while (!rest.isEmpty()) {
            rest = ::takeItem(rest, item);
            looped << item;
        }
        QCOMPARE(looped, items);
    }

    // takeItem quotes the whole text in its diagnostics; the cursor form only
    // the start of a long one, so that a line of many such items costs no more
    // than its length.
    void longTextDiagnostics()
    {
        // 300 a's, a quote, then " b": an unquoted item that ends in a quote, which triggers the
        // message. takeItemAt cuts the quoted text to its first 200 characters and adds "...".
        const QString text = QString(300, QLatin1Char('a')) + "\" b";
        QString item;
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable("In a line [" + text + "] item is started from not quote but ended by quote"));
        ::takeItem(text, item);
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable("In a line [" + text.left(200) + "...] item is started from not quote but ended by quote"));
        qsizetype pos = 0;
        ::takeItemAt(text, pos, item);
        // The item is the 300 a's plus the quote, 301 characters, as in the "ends in quote" row of
        // takeItem.
        QCOMPARE(item, text.left(301));
    }

    void itemsUntilEmpty()
    {
        // A text ending in white space yields one trailing empty item.
        QString rest = QStringLiteral("a b ");
        QStringList items;
        QString item;
        // "a b " gives a with rest " b ", then b with rest " ", then "" with an empty rest, which
        // ends the loop.
        while (!rest.isEmpty()) {
            rest = ::takeItem(rest, item);
            items << item;
        }
        QCOMPARE(items, QStringList({"a", "b", ""}));
    }

    void stripComment_data()
    {
        // A # outside quotes starts a comment; everything before it, trailing blanks included, is
        // kept. Apostrophes quote as double quotes do, so the unmatched one in it's hides the #
        // after it.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<bool>("blank");
        QTest::addRow("no comment") << "KEY value" << "KEY value" << false;
        QTest::addRow("comment") << "KEY value # note" << "KEY value " << false;
        QTest::addRow("hash in quotes") << "KEY \"a#b\" # c" << "KEY \"a#b\" " << false;
        QTest::addRow("apostrophe hides hash") << "KEY it's #1" << "KEY it's #1" << false;
        QTest::addRow("apostrophe pair") << "KEY 'x' # c" << "KEY 'x' " << false;
        // blank is true for an empty line, one of white space only, or one that is only a comment.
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
        QCOMPARE(isBlankLine(line), blank);
    }

    void readArgs_data()
    {
        // The configuration path after readArgs: config.cfg when nothing is named, -config beats
        // -c in either order, and a repeated -c takes the last value. Options are matched in their
        // exact case, so -C and -E are not recognized.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("english");
        QTest::addRow("none") << QStringList{"pravix"} << "config.cfg" << false;
        QTest::addRow("-c") << QStringList{"pravix", "-c", "a.cfg"} << "a.cfg" << false;
        QTest::addRow("-config wins after") << QStringList{"pravix", "-c", "a.cfg", "-config", "b.cfg"} << "b.cfg" << false;
        QTest::addRow("-config wins before") << QStringList{"pravix", "-config", "b.cfg", "-c", "a.cfg"} << "b.cfg" << false;
        QTest::addRow("repeated -c") << QStringList{"pravix", "-c", "a.cfg", "-c", "b.cfg"} << "b.cfg" << false;
        // -c at the end, or followed by another option, leaves an empty path.
        QTest::addRow("-c last") << QStringList{"pravix", "-c"} << "" << false;
        QTest::addRow("-c then -e") << QStringList{"pravix", "-c", "-e"} << "" << true;
        QTest::addRow("upper -C") << QStringList{"pravix", "-C", "x.cfg"} << "config.cfg" << false;
        QTest::addRow("upper -E") << QStringList{"pravix", "-E"} << "config.cfg" << false;
        // Only the first item after -c is the path, so "my" is used and file.cfg does not join it.
        QTest::addRow("unquoted blank") << QStringList{"pravix", "-c", "my", "file.cfg"} << "my" << false;
    }
    void readArgs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, path);
        QFETCH(bool, english);
        // readArgs takes the whole argument list, program name first, as every row gives it.
        config().readArgs(args);
        QCOMPARE(configFilePath(), path);
        QCOMPARE(config().hasExact("-e"), english);
    }

    // Without -c the working directory's config.cfg comes first, then the
    // user's; a file named on the command line wins even when it is missing
    // (reading it then fails, as before), and nothing found leaves
    // "config.cfg" to be reported missing.
    void searchOrder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("inWorkingDir");
        QTest::addColumn<bool>("inUserDir");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("source");
        // The user's file as it will be once XDG_CONFIG_HOME points at tmp/xdg; it is reported by
        // full path, while the working directory's file is reported as the relative config.cfg.
        const QString user = tmp.filePath("xdg/pravix/config.cfg");
        QTest::addRow("working directory first") << QStringList{"pravix"} << true << true << "config.cfg"
                                                 << int(ConfigSource::WorkingDir);
        QTest::addRow("then the user's") << QStringList{"pravix"} << false << true << user << int(ConfigSource::UserDir);
        QTest::addRow("-c wins over both") << QStringList{"pravix", "-c", "mine.cfg"} << true << true << "mine.cfg"
                                           << int(ConfigSource::Named);
        QTest::addRow("-config names a missing file") << QStringList{"pravix", "-config", "gone.cfg"} << false << true
                                                      << "gone.cfg" << int(ConfigSource::Named);
        // /etc/pravix/config.cfg is searched last and lies outside the test's control, so the
        // none-found row is added only when that file is absent.
        if (!QFileInfo::exists("/etc/pravix/config.cfg"))
            QTest::addRow("none found") << QStringList{"pravix"} << false << false << "config.cfg"
                                        << int(ConfigSource::None);
    }
    void searchOrder()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, inWorkingDir);
        QFETCH(bool, inUserDir);
        QFETCH(QString, path);
        QFETCH(int, source);
        // XDG_CONFIG_HOME is saved, and later restored or unset again, so later tests see the
        // original environment.
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", tmp.filePath("xdg").toLocal8Bit());
        QVERIFY(QDir().mkpath(tmp.filePath("xdg/pravix")));
        QFile::remove(tmp.filePath("config.cfg"));
        QFile::remove(tmp.filePath("xdg/pravix/config.cfg"));
        if (inWorkingDir)
            writeFile("config.cfg", "STARS_PORT 1\n");
        if (inUserDir)
            writeFile("xdg/pravix/config.cfg", "STARS_PORT 2\n");
        config().readArgs(args);
        ConfigSource found = ConfigSource::None;
        // configFilePath reports through the pointer where the path came from.
        const QString got = configFilePath(&found);
        // Files and environment are put back before the QCOMPAREs, because a failing QCOMPARE
        // returns at once.
        QFile::remove(tmp.filePath("config.cfg"));
        QFile::remove(tmp.filePath("xdg/pravix/config.cfg"));
        if (oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
        QCOMPARE(got, path);
        QCOMPARE(int(found), source);
    }

    // An unset or relative XDG_CONFIG_HOME means ~/.config; /etc/pravix is last.
    void searchPath()
    {
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is ignored, so the user's place falls back to ~/.config.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        const QStringList places = configSearchPath();
        if (oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
        QCOMPARE(places, (QStringList{"config.cfg", QDir::homePath() + "/.config/pravix/config.cfg",
                                      "/etc/pravix/config.cfg"}));
    }

    void argsValueAndRest()
    {
        // After -c, exactValue gives the first item, x.cfg, while values gives the whole rest up
        // to the next option, "x.cfg extra". -e likewise takes "ignored" as its value.
        config().readArgs(QStringList{"pravix", "-c", "x.cfg", "extra", "-e", "ignored"});
        QCOMPARE(config().exactValue("-c"), QString("x.cfg"));
        QCOMPARE(config().values("-c"), QStringList{"x.cfg extra"});
        QCOMPARE(config().exactValue("-e"), QString("ignored"));
        QCOMPARE(config().value("-e", "dflt"), QString("ignored"));
        // -x was never given, so the default comes back.
        QCOMPARE(config().exactValue("-x", "dflt"), QString("dflt"));
    }

    void fileLines()
    {
        // value() looks keys up regardless of case and returns the first item after the key, with
        // its quotes removed. values() returns each line's text after the key, keeping the leading
        // blank, quotes and trailing blanks but not the comment. hasExact matches the key as
        // written.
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
        // The later of the two STARS_PORT lines, 2, wins.
        QCOMPARE(config().value("stars_port"), QString("2"));
        QCOMPARE(config().values("CRYSTAL"),
                 QStringList({" A 1 2 3", " B 4 5 6 \"alias x\"   "}));
        QCOMPARE(config().value("NAME"), QString("a b"));
        QCOMPARE(config().values("NAME"), QStringList{" \"a b\" c"});
        // A key with nothing after it exists with an empty value, so the default is not used.
        QCOMPARE(config().value("EMPTYKEY", "dflt"), QString());
        QCOMPARE(config().value("MISSING", "dflt"), QString("dflt"));
        // The # inside quotes is kept. In values, the apostrophe in it's hides the final # z, and
        // the CR LF ending leaves no CR behind.
        QCOMPARE(config().value("Text"), QString("x # y"));
        QCOMPARE(config().values("Text"), QStringList{" \"x # y\" it's # z"});
        QVERIFY(config().hasExact("stars_ip"));
        QVERIFY(!config().hasExact("STARS_IP"));
    }

    void readLinesWithoutFiles()
    {
        writeFile("inc.cfg", "FROM_FILE yes\n");
        // readLines takes lines that are already split, with the same comment and INCLUDE handling
        // as files. inc.cfg resolves against the working directory, tmp.
        config().readLines({"stars_ip 10.0.0.2 # comment", "", "  # only a comment",
                            "Crystal \"Si(111)\" 3.1 4000 30000", "INCLUDE inc.cfg", "crystal B 1 2 3"});
        QCOMPARE(config().value("STARS_IP"), QString("10.0.0.2"));
        QCOMPARE(config().values("CRYSTAL"), QStringList({" \"Si(111)\" 3.1 4000 30000", " B 1 2 3"}));
        QCOMPARE(config().value("from_file"), QString("yes"));
        // An INCLUDE line is acted on, not stored as a key.
        QVERIFY(!config().hasExact("INCLUDE"));
    }

    // The indexes keep one entry per key (as written, and in upper case) with
    // the latest value; the history keeps every line in order.
    void keysInMixedCase()
    {
        config().readLines({"Key a", "KEY b", "key c", "Key d"});
        // value() uses the upper-case index, so the last line, d, wins. The exact index holds each
        // spelling's own latest value: KEY has only b, key only c, and Key went from a to d.
        QCOMPARE(config().value("kEy"), QString("d"));
        QCOMPARE(config().exactValue("KEY"), QString("b"));
        QCOMPARE(config().exactValue("key"), QString("c"));
        QCOMPARE(config().exactValue("Key"), QString("d"));
        // kEY was never written, and exact lookups do no case folding.
        QVERIFY(!config().hasExact("kEY"));
        QCOMPARE(config().values("KEY"), QStringList({" a", " b", " c", " d"}));
        config().clear();
        QVERIFY(!config().hasExact("Key"));
        QCOMPARE(config().value("KEY", "dflt"), QString("dflt"));
    }

    void fileOverridesOption()
    {
        writeFile("o.cfg", "-root /from/file\n");
        // Options and file lines share one store, so the file's later -root line replaces the one
        // from the arguments.
        config().readArgs(QStringList{"pravix", "-root", "/from/args"});
        QCOMPARE(rootDirectory(), QString("/from/args"));
        config().readFile("o.cfg");
        QCOMPARE(rootDirectory(), QString("/from/file"));
    }

    void rootDirectoryDefaults()
    {
        // With nothing set, the root is the home directory.
        QCOMPARE(rootDirectory(), QDir::homePath());
        // rootDirectory also reads a root_dir entry.
        config().set("root_dir", "/r", "/r");
        QCOMPARE(rootDirectory(), QString("/r"));
    }

    void includes()
    {
        // Includes nest: top reads mid, which reads leaf, in the middle of top's lines. A missing
        // include is reported and skipped, and reading goes on with E. The INCLUDE keyword matches
        // in any case, and its file name may be quoted.
        writeFile("top.cfg", "A 1\nINCLUDE mid.cfg\nD 4\ninclude missing.cfg\nE 5\n");
        writeFile("mid.cfg", "B 2\nInclude \"leaf.cfg\"\nA 9\n");
        writeFile("leaf.cfg", "C 3\n");
        QTest::ignoreMessage(QtDebugMsg, "Can't open config file : missing.cfg");
        QVERIFY(config().readFile("top.cfg"));
        // A is 1 in top and 9 later in mid, so 9 is the latest value, and values keeps both in
        // reading order.
        QCOMPARE(config().value("A"), QString("9"));
        QCOMPARE(config().value("B"), QString("2"));
        QCOMPARE(config().value("C"), QString("3"));
        QCOMPARE(config().value("D"), QString("4"));
        QCOMPARE(config().value("E"), QString("5"));
        QVERIFY(!config().hasExact("INCLUDE"));
        QCOMPARE(config().values("A"), QStringList({" 1", " 9"}));
    }

    void includeCycle()
    {
        // A file that includes itself, and two files that include each other. The repeat is
        // refused with a message, so each file's lines are read once, and the lines after the
        // refused INCLUDE still count.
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

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("aValues");
        QTest::addColumn<QString>("b");
        // Every row must give A the value " 1" and B the value 2, whatever ends the lines.
        QTest::addRow("LF") << QByteArray("A 1\nB 2\n") << QStringList{" 1"} << "2";
        QTest::addRow("CR LF") << QByteArray("A 1\r\nB 2\r\n") << QStringList{" 1"} << "2";
        QTest::addRow("no final line end") << QByteArray("A 1\nB 2") << QStringList{" 1"} << "2";
        QTest::addRow("CR at the end of the file") << QByteArray("A 1\nB 2\r") << QStringList{" 1"} << "2";
        // Older writers end lines with a lone CR: it ends a line, as in
        // schedules and block files.
        QTest::addRow("lone CR inside a line") << QByteArray("A 1\rB 2\n") << QStringList{" 1"} << "2";
        QTest::addRow("CR only") << QByteArray("# by hand\rA 1\rB 2\r") << QStringList{" 1"} << "2";
        // The UTF-8 byte order mark is dropped, so A is still read as the first key.
        QTest::addRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBF" "A 1\nB 2\n") << QStringList{" 1"} << "2";
        // The length is given because the literal holds a NUL, at which the const char*
        // constructor would stop. The NUL stays in the value and does not end the line.
        QTest::addRow("NUL in a value") << QByteArray("A 1\0x\nB 2\n", 11)
                                        << QStringList{QString(" 1") + QChar(0) + "x"} << "2";
    }
    void lineEnds()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, aValues);
        QFETCH(QString, b);
        writeFile("ends.cfg", text);
        QVERIFY(config().readFile("ends.cfg"));
        QCOMPARE(config().values("A"), aValues);
        QCOMPARE(config().value("B", "dflt"), b);
    }

    // Only regular files of at most 16 MiB are read; anything else is skipped
    // like a missing file, and the file that includes it goes on.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        // /dev/zero never ends; the regular-file check refuses it before any reading.
        QTest::addRow("endless device") << "/dev/zero" << "is not a regular file";
        QTest::addRow("FIFO") << tmp.filePath("fifo") << "is not a regular file";
        QTest::addRow("directory") << tmp.path() << "is not a regular file";
        QTest::addRow("over 16 MiB") << tmp.filePath("huge.cfg") << "is larger than 16 MiB";
    }
    void hostileFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        // The FIFO is made only once, since tmp lasts for the whole test case.
        if (path.endsWith("fifo") && !QFileInfo::exists(path))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        if (path.endsWith("huge.cfg")) {
            // Sparse: costs no disk space.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("A 7\n");
            // Extends the file to one byte over 16 MiB, 16777217 bytes; the added part reads as
            // zeros.
            QVERIFY(f.resize(16 * 1024 * 1024 + 1));
        }
        // The path is included between two lines, so A before it and B after it must both be read.
        writeFile("hostile.cfg", "A 1\nINCLUDE " + path.toUtf8() + "\nB 2\n");

        // Each skipped file gives two messages, the open failure and the reason; both are
        // registered before the read.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Can't open config file : " + path));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("Config file [%1] %2: skipped").arg(path, why)));
        QVERIFY(config().readFile("hostile.cfg"));
        QCOMPARE(config().values("A"), QStringList{" 1"});
        QCOMPARE(config().value("B"), QString("2"));

        // The same as the main configuration file.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Can't open config file : " + path));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("Config file [%1] %2: skipped").arg(path, why)));
        // Read directly rather than included, the same file makes readFile return false.
        QVERIFY(!config().readFile(path));
    }

    void missingFile()
    {
        QTest::ignoreMessage(QtDebugMsg, "Can't open config file : nowhere.cfg");
        QVERIFY(!config().readFile("nowhere.cfg"));
        // An empty name is reported like a missing file, with nothing after the colon.
        QTest::ignoreMessage(QtDebugMsg, "Can't open config file : ");
        QVERIFY(!config().readFile(""));
    }
};

QTEST_GUILESS_MAIN(tst_Config)
#include "tst_config.moc"
