/*
 * Checks the settings layer in four ways: the table of known keys, how readSettings turns a
 * store's text into typed members, how the process-wide settings track the process-wide store, and
 * whether the markdown key tables in the source tree name exactly the table's keys and defaults.
 * readSettings falls back to each key's default for anything unreadable. init clears the
 * process-wide store before each test, so keys set by one test never reach the next. Tests that
 * need isolation read a Config of their own instead.
 */
#include "config.h"
#include "durationmodel.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cmath>

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void init() { config().clear(); }

    void keyTable();
    void typedValue_data();
    void typedValue();
    void rootDirectory();
    void followsTheStore();
    void documentedKeys();
    void planDefaultsAreTheModels();
};

// Every key once; a key read into Settings names its member, a table key none.
void tst_Settings::keyTable()
{
    QSet<QString> seen;
    for (const SettingKey &k : settingKeys()) {
        const QString name = QString::fromLatin1(k.name);
        // Names are compared upper-cased, so two spellings that differ only in case count as the
        // same key.
        QVERIFY2(!seen.contains(name.toUpper()), qPrintable(name + " appears twice"));
        seen.insert(name.toUpper());
        QCOMPARE(std::holds_alternative<std::monostate>(k.field), k.type == SettingType::Table);
        QVERIFY2(!QString::fromUtf8(k.meaning).isEmpty(), k.name);
    }
}

// What a reader gets for a key's text: the default wherever the text is no
// value of the key's type.
void tst_Settings::typedValue_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("expected");

    // Each row gives the configuration lines, a member group from the table in typedValue, and
    // that group's values joined by '|'.
    const auto row = [](const char *name, const QStringList &lines, const char *member, const char *expected) {
        QTest::addRow("%s", name) << lines << QString::fromLatin1(member) << QString::fromUtf8(expected);
    };
    // These are the defaults in the order typedValue lists them; unset optionals print as none.
    row("nothing", {}, "all defaults",
        "localhost|6057|Orvex|Orvex.key|Zoltrec|1|0|60|30|0|30|0|0|none|none|15");
    row("text as written", {"STARS_IP 10.0.0.2", "target_name_on_stars Other"}, "host,target", "10.0.0.2|Other");
    // A key with no text yields an empty string rather than its default.
    row("assigned empty text stays empty", {"NAME_ON_STARS"}, "node", "");
    row("switch 1", {"CONNECT_TO_STARS 1", "PUBLISH_RUN_STATE 1", "SKIP_FAILED 1"}, "switches", "1|1|1");
    // Only the text 1 switches a flag on; 0, yes and 2 all read as off.
    row("switch other than 1", {"CONNECT_TO_STARS 0", "PUBLISH_RUN_STATE yes", "SKIP_FAILED 2"}, "switches",
        "0|0|0");
    row("switch empty is off", {"CONNECT_TO_STARS"}, "switches", "0|0|0");
    row("count", {"RETAKE_ON_ERROR 3"}, "retakes", "3");
    // Both a negative count and a word fall back to the default 0.
    row("negative count", {"RETAKE_ON_ERROR -2"}, "retakes", "0");
    row("count not a number", {"RETAKE_ON_ERROR two"}, "retakes", "0");
    row("number", {"RETAKE_DELAY_S 0.05", "QUALITY_WAIT_S 0"}, "delays", "0.05|0");
    // -1 and inf are both refused, so each delay keeps its default of 30.
    row("number out of range", {"RETAKE_DELAY_S -1", "QUALITY_WAIT_S inf"}, "delays", "30|30");
    row("positive", {"HEARTBEAT_S 0.2", "STALL_WARNING_MIN 1e3"}, "positives", "0.2|1000");
    // A positive-only key refuses 0 as well as words, giving the defaults 60 and 30.
    row("positive zero or text", {"HEARTBEAT_S 0", "STALL_WARNING_MIN soon"}, "positives", "60|30");
    row("optional", {"PLAN_DARK_S 7.5", "SIM_TIME_SCALE 0", "STARS_RECONNECT_S 2"}, "optionals", "7.5|0|2");
    // SIM_TIME_SCALE accepts 0 but not -1, whereas STARS_RECONNECT_S refuses 0. An empty
    // PLAN_DARK_S is also left unset.
    row("optional empty or bad", {"PLAN_DARK_S", "SIM_TIME_SCALE -1", "STARS_RECONNECT_S 0"}, "optionals",
        "none|none|none");
    // Every line of a repeated key is kept in order, whatever case the key is written in. Each
    // entry is the rest of its line with the blank after the key, which is why the joined text
    // starts with a blank.
    row("lines in order", {"STOP_CMDS A Stop", "stop_cmds B \"x y\""}, "stop", " A Stop; B \"x y\"");
    // Only the last line counts. It is split into words, with the quotes grouping a b into one
    // word and the trailing blanks dropped.
    row("words of the last line", {"NOTIFY_CMD old", "NOTIFY_CMD /bin/notify \"a b\" c  "}, "notify",
        "/bin/notify;a b;c");
    // The rest of the line is kept as one string, trimmed of its trailing blanks.
    row("rest of the last line", {"DATA_COLUMNS energy=1 i0=2 i1=3  "}, "columns", "energy=1 i0=2 i1=3");
    // A non-numeric dropout limit falls back to 5.
    row("thresholds", {"QUALITY_POOR_STEP 0.3", "QUALITY_MAX_GLITCHES 7", "QUALITY_MAX_DROPOUTS x"}, "quality",
        "0.3|7|5");
}

void tst_Settings::typedValue()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, member);
    QFETCH(QString, expected);

    // A Config of its own leaves the process-wide store untouched.
    Config c;
    c.readLines(lines);
    const Settings s = readSettings(c);
    const auto num = [](double v) { return QString::number(v); };
    const auto opt = [](const std::optional<double> &v) { return v ? QString::number(*v) : QStringLiteral("none"); };
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // Maps each member group to its values as text. Numbers go through QString::number, so 0.05
    // prints as 0.05 and 1e3 as 1000.
    const QHash<QString, QStringList> got = {
        {"all defaults",
         {s.starsHost, s.starsPort, s.nodeName, s.keyFile, s.targetName, flag(s.connectToStars),
          flag(s.publishRunState), num(s.heartbeatS), num(s.stallWarningMin), num(s.retakeOnError),
          num(s.retakeDelayS), flag(s.skipFailed), flag(s.retakePoor), opt(s.simTimeScale), opt(s.plan.darkS),
          num(s.promptOverdueMin)}},
        {"host,target", {s.starsHost, s.targetName}},
        {"node", {s.nodeName}},
        {"switches", {flag(s.connectToStars), flag(s.publishRunState), flag(s.skipFailed)}},
        {"retakes", {num(s.retakeOnError)}},
        {"delays", {num(s.retakeDelayS), num(s.qualityWaitS)}},
        {"positives", {num(s.heartbeatS), num(s.stallWarningMin)}},
        {"optionals", {opt(s.plan.darkS), opt(s.simTimeScale), opt(s.starsReconnectS)}},
        {"quality", {num(s.quality.poorStepTrans), num(s.quality.badGlitches), num(s.quality.badDropouts)}},
    };
    // List and string members are compared directly. Every other group goes through the table,
    // where an unknown group name would give an empty string.
    if (member == QLatin1String("stop"))
        QCOMPARE(s.stopCmds.join(';'), expected);
    else if (member == QLatin1String("notify"))
        QCOMPARE(s.notifyCommand.join(';'), expected);
    else if (member == QLatin1String("columns"))
        QCOMPARE(s.dataColumns, expected);
    else
        QCOMPARE(got.value(member).join('|'), expected);
}

void tst_Settings::rootDirectory()
{
    Config c;
    // Without ROOT_DIR, the root is the home directory.
    QCOMPARE(readSettings(c).rootDir, QDir::homePath());
    c.set("ROOT_DIR", "/data", "/data");
    QCOMPARE(readSettings(c).rootDir, QString("/data"));
    // With both ROOT_DIR and -root set, the -root value is the one read.
    c.set("-root", "/cmd", "/cmd");
    QCOMPARE(readSettings(c).rootDir, QString("/cmd"));
    Config empty;
    empty.readLines({"ROOT_DIR"});
    // A ROOT_DIR line with no text gives an empty root, not the home directory.
    QCOMPARE(readSettings(empty).rootDir, QString());
}

// The process-wide settings follow every change of the process-wide store
// (tests set keys after start-up); a store of one's own leaves them alone.
void tst_Settings::followsTheStore()
{
    QCOMPARE(settings().targetName, QString("Zoltrec"));
    config().set("TARGET_NAME_ON_STARS", "T1", "T1");
    QCOMPARE(settings().targetName, QString("T1"));
    // readLines and readArgs count as changes too; the argument list starts with a program name,
    // followed by -root /r.
    config().readLines({"HEARTBEAT_S 5", "INIT_CMDS_ON_CONNECTED_TO_TARGET T1 Go"});
    QCOMPARE(settings().heartbeatS, 5.0);
    // As with STOP_CMDS, the kept text is the rest of the line, leading blank included.
    QCOMPARE(settings().initCmdsOnTarget, QStringList{" T1 Go"});
    config().readArgs(QStringList{"pravix", "-root", "/r"});
    QCOMPARE(settings().rootDir, QString("/r"));
    Config other;
    other.set("TARGET_NAME_ON_STARS", "T2", "T2");
    // Setting a key in another Config leaves the process-wide settings at T1.
    QCOMPARE(settings().targetName, QString("T1"));
    // Clearing brings every member back to its default, including 60 s for the heartbeat.
    config().clear();
    QCOMPARE(settings().targetName, QString("Zoltrec"));
    QCOMPARE(settings().heartbeatS, 60.0);
}

// The documented key tables (README's, and the data check's in
// docs/data-files.md) name exactly the keys of the table, with their defaults.
void tst_Settings::documentedKeys()
{
    QHash<QString, QString> documented;   // key -> default as the table shows it
    // Both files are read the same way. A key documented in both ends with the later file's
    // default, because insert overwrites.
    for (const char *doc : {"/README.md", "/docs/data-files.md"}) {
        QFile f(QStringLiteral(PRAVIX_SOURCE_DIR) + QLatin1String(doc));
        QVERIFY2(f.open(QIODevice::ReadOnly), doc);
        int keyColumn = -1;
        int defaultColumn = -1;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            // Any line outside a table resets the column state, so the next table's first row is
            // read as its header.
            if (!line.startsWith('|')) {
                keyColumn = defaultColumn = -1;
                continue;
            }
            // Drops the outer pipes and splits the row into cells, each cell keeping its padding
            // blanks.
            const QStringList cells = line.mid(1, line.size() - 2).split('|');
            if (keyColumn < 0) {
                // Header cells must read exactly " Key " and " Default ", with one blank on each
                // side.
                keyColumn = cells.indexOf(QStringLiteral(" Key "));
                defaultColumn = cells.indexOf(QStringLiteral(" Default "));
                if (keyColumn < 0 || defaultColumn < 0)
                    keyColumn = defaultColumn = -2;   // another table: skip it
                continue;
            }
            // -2 marks a table without those headers, and its rows are skipped until the next
            // non-table line. The separator row under a header is skipped as well.
            if (keyColumn == -2 || line.startsWith(QLatin1String("|---")))
                continue;
            QStringList keys;
            static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
            // Every backticked word in the key cell is one key, so a single row can document
            // several keys.
            for (const auto &m : quoted.globalMatch(cells.at(keyColumn)))
                keys << m.captured(1);
            // "localhost, 6057": one default per key; a single one is shared.
            const QString cell = cells.at(defaultColumn).trimmed().remove('`');
            const QStringList defaults = cell.split(QStringLiteral(", "));
            for (qsizetype i = 0; i < keys.size(); ++i)
                documented.insert(keys.at(i), defaults.size() == keys.size() ? defaults.at(i) : cell);
        }
    }
    // More than 20 entries shows that the header search found the tables rather than nothing.
    QVERIFY2(documented.size() > 20, "the key tables were not found");
    for (const SettingKey &k : settingKeys()) {
        const QString name = QString::fromLatin1(k.name);
        QVERIFY2(documented.contains(name), qPrintable(name + " is not documented"));
        // take removes each checked key, so anything left afterwards is documented but not known.
        QCOMPARE(documented.take(name), k.defaultText());
    }
    QVERIFY2(documented.isEmpty(), qPrintable("documented but unknown: " + documented.keys().join(' ')));
}

// The run plan's keys fall back on the duration model's own figures; the
// table shows those.
void tst_Settings::planDefaultsAreTheModels()
{
    const DurationModel d;
    const QHash<QString, double> model = {
        {"PLAN_ENERGY_MOVE_S", d.energyMoveFixed},
        {"PLAN_ENERGY_MOVE_S_PER_KEV", d.energyMovePerKeV},
        {"PLAN_HOLDER_MOVE_S", d.holderMove},
        {"PLAN_DARK_S", d.darkMeas},
        {"PLAN_STEP_POINT_OVERHEAD_S", d.stepPointOverhead},
        {"PLAN_QUICK_OVERHEAD_S", d.quickOverhead},
        {"PLAN_PROMPT_RESPONSE_S", d.promptResponse},
        {"PLAN_ENTRY_OVERHEAD_S", d.entryOverhead},
    };
    // Counts the PLAN_ keys. Key names are unique and each must appear in the model, so an equal
    // count means every model figure has a key.
    int seen = 0;
    for (const SettingKey &k : settingKeys()) {
        const QString name = QString::fromLatin1(k.name);
        if (!name.startsWith(QLatin1String("PLAN_")))
            continue;
        QVERIFY2(model.contains(name), qPrintable(name));
        // The default text must equal the figure as QString::number prints it.
        QCOMPARE(k.defaultText(), QString::number(model.value(name)));
        ++seen;
    }
    QCOMPARE(seen, model.size());
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
