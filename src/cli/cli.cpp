/*
 * Runs pravix as a tool without a window. runTool sends watch and quality commands to their own
 * runners; otherwise parseArgs turns the words into one ToolArgs, keeping only the first error,
 * and help or an error prints the usage without reading the configuration. Every other tool first
 * goes through prepare, which loads the configuration, the X-ray table and the option tables; then
 * check, plan, rehearse or the history listing runs. check, plan and rehearse read the schedule
 * through readSchedule and run the schedule check on it, and plan and rehearse can compare the
 * typed order with a suggested one.
 */
#include "cli.h"

#include "commandwords.h"
#include "config.h"
#include "csv.h"
#include "durationmodel.h"
#include "historylisting.h"
#include "nightplan.h"
#include "optiontables.h"
#include "planreport.h"
#include "pravixversion.h"
#include "qualitycli.h"
#include "rehearsal.h"
#include "runplan.h"
#include "schedulecheck.h"
#include "settings.h"
#include "startup.h"
#include "watchcli.h"
#include "xraydb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// None stays when no tool option was read; runTool's last line then calls plan.
enum class Tool { None, Check, Plan, Rehearse, History, Help };

// Exit codes shared by the tools.
enum ExitCode { ExitOk = 0, ExitFindings = 1, ExitUsage = 2 };

// The tool and its settings as parseArgs read them, with defaults for the options not given; when
// error is not empty runTool prints it with the usage and runs nothing.
struct ToolArgs {
    Tool tool = Tool::None;
    QString toolOption;
    QString file;
    // An entry number counted from 1; plan turns it into a position with from - 1.
    int from = 1;
    // How many runs --history lists.
    int last = 20;
    QString format = QStringLiteral("text");
    // Invalid when --start is not given: plan then takes the current time, and rehearse does so
    // only when --leave is given.
    QDateTime start;
    // Factor on the simulated durations; 0 means no waiting.
    double timeScale = 0;
    QString history;
    // Rehearsed faults, in simulated seconds; -1: none.
    double beamDumpAt = -1;
    // Seconds the beam stays lost; only used with beamDumpAt, and parseArgs refuses 0.
    double downFor = 60;
    double targetRestartAt = -1;
    // The night: the operator's hours (the configuration's unless given),
    // and the suggestion of an order.
    QTime leave;
    QTime returns;
    // Set by --optimize: plan then suggests an order and compares it with the typed one.
    bool optimize = false;
    // Runs read by parsePins; several --pin options add up.
    QList<QPair<int, int>> pins;
    bool keepHolderOrder = false;
    // The file --write names; plan writes the schedule in the suggested order there.
    QString write;
    QStringList given;   // the tool options given, for the check of what goes with what
    // The first problem found; later ones are dropped by parseArgs's fail.
    QString error;
};

// Gives tr() the context Cli, so these texts are translated with whatever catalogue the
// application has installed.
class Cli
{
    Q_DECLARE_TR_FUNCTIONS(Cli)
public:
    static QString usage();
    static QString installation();
};

// Printed after the usage for --help.
QString Cli::installation()
{
    return tr("\n"
              "Version, configuration and installed files:\n"
              "  pravix --version       the version and the git commit this program was built from\n"
              "  Configuration          the file named by -c FILE (or -config FILE) when given;\n"
              "                         else the first that exists of ./config.cfg,\n"
              "                         $XDG_CONFIG_HOME/pravix/config.cfg (~/.config/pravix/config.cfg\n"
              "                         when unset) and /etc/pravix/config.cfg. The window's log says\n"
              "                         which one was read.\n"
              "  Helpers of --rehearse  stars-server, sim-target and sim-ring: PRAVIX_STARS_SERVER,\n"
              "                         PRAVIX_SIM_TARGET and PRAVIX_SIM_RING when set; else next to\n"
              "                         this program (a build's tools/NAME/NAME, or PREFIX/bin/NAME),\n"
              "                         then PREFIX/lib/pravix/NAME; else from PATH.\n"
              "  Examples               PREFIX/share/pravix/examples; from PREFIX/share/pravix:\n"
              "                         pravix -c examples/config.cfg --rehearse examples/schedule.csv\n");
}

// Printed for --help, and on stderr after an argument error.
QString Cli::usage()
{
    return tr("Usage:\n"
              "  pravix [-c FILE] [-e] [-root DIR]            the window, as always\n"
              "  pravix --check FILE.csv                      pre-flight check of a schedule\n"
              "  pravix --plan FILE.csv [--from N] [--start TIME] [--format text|csv|json]\n"
              "                 [--leave hh:mm] [--returns hh:mm]\n"
              "                 [--optimize [--pin 3-5,9-10] [--keep-holder-order] [--write OUT.csv]]\n"
              "                                               the run plan\n"
              "  pravix --rehearse FILE.csv [--time-scale S] [--history DB] [--leave hh:mm]\n"
              "                 [--beam-dump-at S [--down-for S]] [--target-restart-at S]\n"
              "                                               a run against a simulated beamline\n"
              "  pravix --quality FILE.dat [--element EL --edge ED] [--mode trans|fluo] [--format text|json]\n"
              "                                               the check of one data file (--quality --help)\n"
              "  pravix --watch [--node NAME --key FILE]     follow a running Pravix over STARS\n"
              "  pravix --history [--last N] [--format text|csv|json]\n"
              "                                               recent runs of the run record\n"
              "  pravix --help                                this text\n"
              "\n"
              "Tools (no display needed; they read the configuration as the window does):\n"
              "  --check FILE.csv     One finding per line: entry number (from 1), severity, text.\n"
              "                       Exit code 0: no errors, 1: errors, 2: the file or the\n"
              "                       configuration cannot be read.\n"
              "  --plan FILE.csv      Per entry its estimated start and end, its prompts and moves,\n"
              "                       and the check's errors; then the total and the end. Exit code\n"
              "                       0, 1 when planned entries have errors, 2 when the file or the\n"
              "                       configuration cannot be read.\n"
              "    --from N           plan from entry N (from 1; default 1)\n"
              "    --start TIME       start time, ISO 8601 as 2024-05-01T09:30:00 (default now)\n"
              "    --format F         text (default), csv or json\n"
              "    --leave hh:mm      when the operator leaves (default OPERATOR_LEAVES): the first\n"
              "                       prompt after it is named, and the end includes the wait\n"
              "    --returns hh:mm    when someone is back (default OPERATOR_RETURNS, 08:30)\n"
              "    --optimize         the ticked entries in the order that needs the operator least\n"
              "                       after they leave, then least in total, then takes the least\n"
              "                       time; the entries keep their numbers, the two orders are compared\n"
              "    --pin RUNS         runs of entries that stay together and in order (3-5,9-10)\n"
              "    --keep-holder-order  each holder's entries keep their order\n"
              "    --write OUT.csv    write the schedule in the suggested order, every field as it was\n"
              "  --rehearse FILE.csv  Starts stars-server and sim-target on loopback (a free port,\n"
              "                       fresh keys in a temporary folder), runs the schedule with every\n"
              "                       prompt acknowledged, prints the commands the measurement\n"
              "                       program received and a summary. Exit code 0: finished, 1: stopped\n"
              "                       with an error, 2: the file or the helpers failed.\n"
              "    --time-scale S     factor on the simulated durations (default 0: no waiting)\n"
              "    --history DB       record the rehearsal into this history database (default:\n"
              "                       not recorded)\n"
              "    --beam-dump-at S   sim-ring loses the beam S simulated seconds after it started,\n"
              "                       and the run follows it (BEAM_CURRENT)\n"
              "    --down-for S       simulated seconds the beam stays lost (default 60)\n"
              "    --leave hh:mm      count the prompts the run met after this time (simulated), for\n"
              "                       the order given and for the suggested one (--start sets the start)\n"
              "    --target-restart-at S  sim-target is killed and started again at S simulated\n"
              "                       seconds of the run, under RETAKE_ON_TARGET_RESTART\n"
              "                       The helpers are taken from PRAVIX_STARS_SERVER and\n"
              "                       PRAVIX_SIM_TARGET, else from next to this program's build\n"
              "                       (tools/stars-server/stars-server, tools/sim-target/sim-target),\n"
              "                       else from PATH.\n"
              "  --watch              Logs in as its own node (--node/--key, else WATCH_NODE and\n"
              "                       WATCH_KEY), follows NAME_ON_STARS and prints its run events\n"
              "                       (PUBLISH_RUN_STATE 1) with time stamps. Exit code 0: the run\n"
              "                       finished, 1: stopped or error, 2: arguments or login, 3: Pravix\n"
              "                       is gone (left the server, or no heartbeat for 3 x HEARTBEAT_S).\n"
              "  --history            The last runs, newest first: outcome, entries done of total,\n"
              "                       failed entries and their reasons. Exit code 0, or 2 when\n"
              "                       the record cannot be read.\n"
              "    --last N           how many runs (default 20)\n"
              "\n"
              "Options of the window and the tools:\n"
              "  -c FILE, -config FILE  configuration file (default config.cfg; -config wins)\n"
              "  -e                     English texts (without the Japanese catalogue)\n"
              "  -root DIR              start directory of the file choosers (window only)\n");
}

// Whole-word comparison of a raw argument; --quality is among them although parseArgs does not
// know it, since runTool hands it to its own runner first.
bool isToolOption(const char *arg)
{
    return std::strcmp(arg, "--check") == 0 || std::strcmp(arg, "--plan") == 0
            || std::strcmp(arg, "--rehearse") == 0 || std::strcmp(arg, "--watch") == 0
            || std::strcmp(arg, "--history") == 0 || std::strcmp(arg, "--help") == 0
            || std::strcmp(arg, "--quality") == 0;
}

ToolArgs parseArgs(const QStringList &args)
{
    // The parser learns every option, the loop reads the tool's own in the order given and fills
    // t, then unknown options, stray words and the rules of what goes with what are checked. Only
    // the first failure reaches t.error.
    ToolArgs t;
    // With --rehearse, --history names the database the rehearsal records
    // into; alone it is the tool that lists the record's runs.
    const bool rehearsing = args.contains(QLatin1String("--rehearse"));
    QCommandLineParser parser;
    // The options added here are accepted by the parser and skipped by the loop below, which reads
    // only the tool's own.
    prepareParser(parser);
    // Options that take a value; the names go to commandWords, whose missingValue the loop reads
    // as the options given without one.
    QSet<QString> valued = {QStringLiteral("check"), QStringLiteral("plan"), QStringLiteral("rehearse"),
                            QStringLiteral("last"), QStringLiteral("from"), QStringLiteral("format"),
                            QStringLiteral("start"), QStringLiteral("time-scale"), QStringLiteral("beam-dump-at"),
                            QStringLiteral("down-for"), QStringLiteral("target-restart-at"),
                            QStringLiteral("leave"), QStringLiteral("returns"), QStringLiteral("pin"),
                            QStringLiteral("write")};
    // --history takes a value only in a rehearsal; otherwise it is the flag added below.
    if (rehearsing)
        valued << QStringLiteral("history");
    for (const QString &name : std::as_const(valued))
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    parser.addOption(QCommandLineOption(QStringLiteral("help")));
    parser.addOption(QCommandLineOption(QStringLiteral("optimize")));
    parser.addOption(QCommandLineOption(QStringLiteral("keep-holder-order")));
    if (!rehearsing)
        parser.addOption(QCommandLineOption(QStringLiteral("history")));

    const CommandWords w = commandWords(args, valued);
    parser.parse(w.words);
    // Help wins before anything is checked: pravix --help --bogus prints the usage and exits with
    // 0.
    if (parser.isSet(QStringLiteral("help"))) {
        t.tool = Tool::Help;
        return t;
    }
    // Keeps the first message only, so the user sees the earliest problem in the order the options
    // came.
    auto fail = [&t](const QString &text) {
        if (t.error.isEmpty())
            t.error = text;
    };
    // The options in the order given, each with its value.
    QHash<QString, int> seen;
    // seen counts the visits of each name, so a later visit of the same name takes the next of its
    // values: --pin 3-5 --pin 9-10 reads 3-5, then 9-10. Past the last value, value() gives an
    // empty string.
    for (const QString &name : parser.optionNames()) {
        if (!valued.contains(name) && name != QLatin1String("history") && name != QLatin1String("optimize")
            && name != QLatin1String("keep-holder-order"))
            continue;   // the configuration's options
        const QString a = QStringLiteral("--") + name;
        const QStringList all = parser.values(name);
        const QString v = all.value(seen[name]++);
        // A valued option without a value still goes through its branch with v empty, and that
        // branch turns it into its error.
        const bool hasValue = !w.missingValue.contains(name);
        if (name == QLatin1String("check") || name == QLatin1String("plan") || name == QLatin1String("rehearse")) {
            const Tool tool = name == QLatin1String("check") ? Tool::Check
                              : name == QLatin1String("plan") ? Tool::Plan
                                                              : Tool::Rehearse;
            // Two different tool options conflict; the same one twice is accepted and the later
            // file wins.
            if (t.tool != Tool::None && t.tool != tool)
                fail(Cli::tr("%1 and %2 cannot be used together").arg(t.toolOption, a));
            t.tool = tool;
            t.toolOption = a;
            // The tool stays set even without a file, so the message can name it.
            if (!hasValue)
                fail(Cli::tr("%1 needs a schedule file").arg(a));
            t.file = v;
        } else if (name == QLatin1String("history") && !rehearsing) {
            if (t.tool != Tool::None && t.tool != Tool::History)
                fail(Cli::tr("%1 and %2 cannot be used together").arg(t.toolOption, a));
            t.tool = Tool::History;
            t.toolOption = a;
        } else if (name == QLatin1String("last")) {
            bool ok = false;
            // A failed conversion gives 0, which the test below refuses along with numbers under
            // 1.
            t.last = v.toInt(&ok);
            if (!hasValue || !ok || t.last < 1)
                fail(Cli::tr("--last needs a number of runs from 1, not [%1]").arg(v));
            t.given << a;
        } else if (name == QLatin1String("from")) {
            bool ok = false;
            t.from = v.toInt(&ok);
            if (!hasValue || !ok || t.from < 1)
                fail(Cli::tr("--from needs an entry number from 1, not [%1]").arg(v));
            t.given << a;
        } else if (name == QLatin1String("format")) {
            // Kept even when refused, since t.error stops the tool anyway.
            t.format = v;
            if (v != QLatin1String("text") && v != QLatin1String("csv") && v != QLatin1String("json"))
                fail(Cli::tr("--format is text, csv or json, not [%1]").arg(v));
            t.given << a;
        } else if (name == QLatin1String("start")) {
            // No hasValue test is needed: an empty value gives an invalid time and the same
            // message.
            t.start = QDateTime::fromString(v, Qt::ISODate);
            if (!t.start.isValid())
                fail(Cli::tr("--start needs a time as 2024-05-01T09:30:00, not [%1]").arg(v));
            t.given << a;
        } else if (name == QLatin1String("time-scale")) {
            bool ok = false;
            t.timeScale = v.toDouble(&ok);
            // A value that converts but is not finite, or is below 0, is refused.
            if (!hasValue || !ok || !std::isfinite(t.timeScale) || t.timeScale < 0)
                fail(Cli::tr("--time-scale needs a number of 0 or more, not [%1]").arg(v));
            t.given << a;
        } else if (a == QLatin1String("--beam-dump-at") || a == QLatin1String("--down-for")
                   || a == QLatin1String("--target-restart-at")) {
            bool ok = false;
            const double seconds = v.toDouble(&ok);
            // --down-for must be above 0, the other two may be 0: --down-for 0 fails,
            // --beam-dump-at 0 is accepted. The conditional after this picks which field the
            // seconds go into, and stores them even when refused.
            if (!hasValue || !ok || !std::isfinite(seconds) || seconds < 0
                || (a == QLatin1String("--down-for") && seconds == 0))
                fail(Cli::tr("%1 needs a number of simulated seconds, not [%2]").arg(a, v));
            (a == QLatin1String("--beam-dump-at") ? t.beamDumpAt
             : a == QLatin1String("--down-for")   ? t.downFor
                                                  : t.targetRestartAt) = seconds;
            t.given << a;
        } else if (name == QLatin1String("leave") || name == QLatin1String("returns")) {
            const QTime time = OperatorHours::parseTime(v);
            if (!hasValue || !time.isValid())
                fail(Cli::tr("%1 needs a time of day as 23:00, not [%2]").arg(a, v));
            (name == QLatin1String("leave") ? t.leave : t.returns) = time;
            t.given << a;
        } else if (name == QLatin1String("optimize")) {
            t.optimize = true;
            t.given << a;
        } else if (name == QLatin1String("keep-holder-order")) {
            t.keepHolderOrder = true;
            t.given << a;
        } else if (name == QLatin1String("pin")) {
            QList<QPair<int, int>> pins;
            QString bad;
            // With a value, the message shows the part parsePins named bad; without one, v is
            // empty.
            if (!hasValue || !parsePins(v, pins, &bad))
                fail(Cli::tr("--pin needs runs of entry numbers as 3-5,9-10, not [%1]").arg(hasValue ? bad : v));
            // Collected apart and then appended, so several --pin options add up in t.pins.
            t.pins << pins;
            t.given << a;
        } else if (name == QLatin1String("write")) {
            t.write = v;
            if (!hasValue || v.isEmpty())
                fail(Cli::tr("--write needs a file"));
            t.given << a;
        } else if (name == QLatin1String("history")) {
            // Reached only in a rehearsal, since otherwise the branch above takes --history; here
            // it names the database.
            t.history = v;
            if (!hasValue || v.isEmpty())
                fail(Cli::tr("--history needs a database file"));
            t.given << a;
        }
    }
    // Word-level problems from commandWords, then names the parser did not know, then stray words;
    // fail keeps whichever came first.
    for (const QString &bad : w.badOptions)
        fail(Cli::tr("unknown option %1").arg(bad));
    for (const QString &unknown : parser.unknownOptionNames())
        fail(Cli::tr("unknown option %1").arg(QStringLiteral("--") + unknown));
    // A tool's file is its option's value, so any word left over is an error.
    for (const QString &stray : parser.positionalArguments())
        fail(Cli::tr("unexpected argument [%1]").arg(stray));
    // Each given option is checked against the tool, and the first rule that matches decides it.
    // For --check x --format json, --format is not bound to --history, so it falls through as a
    // plan option and gives "--format goes with --plan only".
    for (const QString &g : std::as_const(t.given)) {
        // --format goes with --history as well as --plan, hence the second case; --last goes with
        // --history only.
        if (g == QLatin1String("--last") || (g == QLatin1String("--format") && t.tool == Tool::History)) {
            if (t.tool != Tool::History)
                fail(Cli::tr("%1 goes with %2 only").arg(g, QStringLiteral("--history")));
            continue;
        }
        // The suggestion's options need both --plan and --optimize.
        if (g == QLatin1String("--pin") || g == QLatin1String("--keep-holder-order")
            || g == QLatin1String("--write")) {
            if (t.tool != Tool::Plan || !t.optimize)
                fail(Cli::tr("%1 goes with %2 only").arg(g, QStringLiteral("--plan --optimize")));
            continue;
        }
        // The operator's hours and the start serve the rehearsal's count too.
        if ((g == QLatin1String("--leave") || g == QLatin1String("--returns") || g == QLatin1String("--start"))
            && (t.tool == Tool::Plan || t.tool == Tool::Rehearse))
            continue;
        // Every remaining option belongs to the plan unless it is one of these five rehearsal
        // options; --from, --format, --optimize, and --leave, --returns or --start with a tool
        // that does not take them, all land here.
        const bool planOption = g != QLatin1String("--time-scale") && g != QLatin1String("--history")
                && g != QLatin1String("--beam-dump-at") && g != QLatin1String("--down-for")
                && g != QLatin1String("--target-restart-at");
        // Tested before the tool rule, so when both fail this is the message kept.
        if (g == QLatin1String("--down-for") && t.beamDumpAt < 0)
            fail(Cli::tr("--down-for goes with --beam-dump-at"));
        if (planOption ? t.tool != Tool::Plan : t.tool != Tool::Rehearse)
            fail(Cli::tr("%1 goes with %2 only").arg(g, planOption ? QStringLiteral("--plan")
                                                                   : QStringLiteral("--rehearse")));
    }
    return t;
}

// Configuration, catalogue, X-ray table and option tables, as the window has them.
bool prepare(QCoreApplication &app, QTranslator &translator, QTranslator &qtTranslator, QTextStream &err)
{
    if (!startUp(app, translator, qtTranslator, app.arguments())) {
        // Without a configuration every option table is empty, and every
        // entry would be found wanting for that one reason: said once here.
        const QString path = configFilePath();
        // Told apart: a file the user named that cannot be read, or the default config.cfg missing
        // from the working directory.
        if (config().hasExact(QStringLiteral("-c")) || config().hasExact(QStringLiteral("-config")))
            err << Cli::tr("pravix: cannot read configuration %1").arg(path) << '\n';
        else
            err << Cli::tr("pravix: no configuration was found (no %1 in %2), so the option tables are empty "
                           "and no entry can be checked or run. Name the configuration with -c FILE.")
                            .arg(path, QDir::currentPath())
                << '\n';
        return false;
    }
    // PRAVIX_XRAY_RESOURCE can put another table in place of the built-in resource, as for the
    // window.
    const QString table = qEnvironmentVariable("PRAVIX_XRAY_RESOURCE", QStringLiteral(":XrayDataBase2.txt"));
    if (!xrayDataBase().tryLoad(table)) {
        err << Cli::tr("pravix: the X-ray table %1 cannot be loaded").arg(table) << '\n';
        return false;
    }
    // Last, once the configuration is read.
    readOptionTables();
    return true;
}

// True when the file was read; on false a message is already on err. A file that is not UTF-8 is
// still read, with a warning.
bool readSchedule(const QString &file, QList<ScheduleEntry> &entries, QTextStream &err)
{
    const QFileInfo info(file);
    Csv csv;
    // Not a regular file (missing, a folder, a pipe): nothing to read, and
    // a pipe would block.
    if (!info.isFile() || !csv.readCsv(file, entries)) {
        // A positive gaveUpAtLine means the reader stopped after Csv::maxLinesNotEntries lines
        // that were not entries, so the file is taken for something other than a schedule.
        if (csv.gaveUpAtLine() > 0)
            err << Cli::tr("pravix: [%1] is not a schedule: %2 lines up to line %3 are not entries; "
                           "reading stopped there.")
                            .arg(file)
                            .arg(Csv::maxLinesNotEntries)
                            .arg(csv.gaveUpAtLine())
                << '\n';
        else
            err << Cli::tr("pravix: cannot read the schedule [%1]").arg(file) << '\n';
        return false;
    }
    if (csv.readAsLatin1())
        err << Cli::tr("pravix: the schedule [%1] is not UTF-8; it was read as Latin-1.").arg(file) << '\n';
    return true;
}

// The check's errors by schedule position.
PlanReport::Errors errorsByPosition(const QList<Finding> &findings)
{
    // Positions count from 0, as in the entry list; one position can gather several texts, and
    // warnings are left out.
    PlanReport::Errors errors;
    for (const Finding &f : findings) {
        if (f.severity == Finding::Error)
            errors[f.position] << f.text;
    }
    return errors;
}

// Findings of one kind past the first this many are counted, not printed.
constexpr int shownPerKind = 100;
// The longest finding text printed; the rest is cut with "…".
constexpr qsizetype findingWidth = 300;

// Prints the findings (the errors only, with errorsOnly), one a line, each
// kind up to shownPerKind times, then "… and N more like: …" for each kind
// cut. Returns how many errors and warnings there are in all.
std::pair<int, int> printFindings(QTextStream &out, const QList<Finding> &findings, bool errorsOnly)
{
    // Both counts take in every finding, including those not printed: warnings under errorsOnly
    // and findings past the cut.
    int errors = 0;
    int warnings = 0;
    // Findings printed so far, by kind.
    QHash<int, int> shown;
    struct Cut {
        int count = 0;
        Finding first;
    };
    // A map, so the "… and N more" lines come out in the order of the kinds' values.
    QMap<int, Cut> cut;
    // Each text is simplified to one line and cut at findingWidth characters.
    auto text = [](const Finding &f) {
        return QStringLiteral("%1: %2").arg(ScheduleCheck::severityText(f.severity),
                                            PlanReport::cut(f.text.simplified(), findingWidth));
    };
    for (const Finding &f : findings) {
        (f.severity == Finding::Error ? errors : warnings)++;
        if (errorsOnly && f.severity != Finding::Error)
            continue;
        // With 150 findings of one kind, the first 100 are printed, then one line "… and 50 more
        // like:" with the 101st as its sample.
        if (++shown[int(f.kind)] <= shownPerKind) {
            // Entry numbers are printed from 1.
            out << QStringLiteral("%1: %2").arg(f.position + 1).arg(text(f)) << '\n';
            continue;
        }
        Cut &c = cut[int(f.kind)];
        if (c.count++ == 0)
            c.first = f;
    }
    for (const Cut &c : std::as_const(cut))
        out << Cli::tr("… and %1 more like: %2").arg(c.count).arg(text(c.first)) << '\n';
    return {errors, warnings};
}

int check(const ToolArgs &t, QTextStream &out, QTextStream &err)
{
    QList<ScheduleEntry> entries;
    if (!readSchedule(t.file, entries, err))
        return ExitUsage;
    const auto [errors, warnings] = printFindings(out, checkSchedule(entries), false);
    // Singular and plural are chosen apart, so each translates as a whole.
    out << Cli::tr("%1 checked: %2, %3")
                    .arg(entries.size() == 1 ? Cli::tr("1 entry") : Cli::tr("%1 entries").arg(entries.size()),
                         errors == 1 ? Cli::tr("1 error") : Cli::tr("%1 errors").arg(errors),
                         warnings == 1 ? Cli::tr("1 warning") : Cli::tr("%1 warnings").arg(warnings))
        << '\n';
    // Warnings alone still give ExitOk; only errors give ExitFindings.
    return errors > 0 ? ExitFindings : ExitOk;
}

OperatorHours hoursOf(const ToolArgs &t)
{
    // The configuration's hours, with --leave and --returns put over them one at a time.
    OperatorHours hours = OperatorHours::fromSettings(settings());
    if (t.leave.isValid())
        hours.leaves = t.leave;
    if (t.returns.isValid())
        hours.returns = t.returns;
    return hours;
}

// The plan of a list in another order, its entries numbered as in the list
// the operator typed.
RunPlan planInOrder(const QList<ScheduleEntry> &entries, const QList<int> &order, int from, const QDateTime &start)
{
    // The plan is made on the reordered list, so its positions index that list; order maps each
    // back to the typed list, order[k] being the typed position of the kth entry. With order {2,
    // 0, 1}, planned position 0 becomes 2. A position outside order is kept, and a haltPosition of
    // -1 is left alone.
    RunPlan p = RunPlan::compute(reorderedList(entries, order), from, start, DurationModel::fromConfig());
    for (PlannedEntry &e : p.entries)
        e.position = order.value(e.position, e.position);
    if (p.haltPosition >= 0)
        p.haltPosition = order.value(p.haltPosition, p.haltPosition);
    return p;
}

PlanReport::NightOrder nightOrder(const QString &name, const RunPlan &plan, const OperatorHours &hours)
{
    PlanReport::NightOrder o;
    o.name = name;
    // numbers are typed entry numbers from 1, in the plan's order.
    for (const PlannedEntry &e : plan.entries)
        o.numbers << e.position + 1;
    o.view = NightView::compute(plan, hours);
    o.warning = o.view.warning(plan);
    // The plan's time plus the waits for the operator that NightView found.
    o.seconds = plan.totalSeconds + o.view.waitSeconds;
    return o;
}

// The schedule file with its entry lines in another order: each line as it
// was, byte for byte, comments and blank lines where they were.
bool writeReordered(const QString &from, const QString &to, const QList<int> &order, QTextStream &err)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        err << Cli::tr("pravix: cannot read the schedule [%1]").arg(from) << '\n';
        return false;
    }
    const QByteArray bytes = in.readAll();
    // Split on '\n' alone: a '\r' stays in its line and goes out again, and a final newline leaves
    // an empty last piece that join puts back.
    QList<QByteArray> lines = bytes.split('\n');
    // Read as the schedule reader reads it: UTF-8, else Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The whole file is decoded once only to learn whether it is valid UTF-8; each line is then
    // decoded the same way the reader would.
    const QString whole = decoder(bytes);
    Q_UNUSED(whole);
    const bool utf8 = !decoder.hasError();
    Csv csv;
    QList<int> entryLines;
    for (int i = 0; i < lines.size(); ++i) {
        const QString text = utf8 ? QString::fromUtf8(lines.at(i)) : QString::fromLatin1(lines.at(i));
        QString line = text;
        // The '\r' is cut only for telling entries apart; out gets the bytes as they were.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList fields = csv.readCsvLine(line);
        // An entry line here has fields and a first field not starting with '#'. These must be the
        // lines the reader made entries of, since order indexes those entries; a differing count
        // is taken for a file that changed, and nothing is written.
        if (!fields.isEmpty() && !fields.first().startsWith(QLatin1Char('#')))
            entryLines << i;
    }
    if (entryLines.size() != order.size()) {
        err << Cli::tr("pravix: the schedule [%1] changed while it was read").arg(from) << '\n';
        return false;
    }
    QList<QByteArray> out = lines;
    for (int k = 0; k < entryLines.size(); ++k)
        out[entryLines.at(k)] = lines.at(entryLines.at(order.at(k)));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves the target as it was.
    QSaveFile file(to);
    if (!file.open(QIODevice::WriteOnly) || file.write(out.join('\n')) < 0 || !file.commit()) {
        err << Cli::tr("pravix: cannot write [%1]").arg(to) << '\n';
        return false;
    }
    return true;
}

int plan(const ToolArgs &t, QTextStream &out, QTextStream &err)
{
    QList<ScheduleEntry> entries;
    if (!readSchedule(t.file, entries, err))
        return ExitUsage;
    // --from may name any entry, or 1 for an empty schedule: with 5 entries --from 5 plans the
    // last one and --from 6 is refused.
    if (t.from > std::max<qsizetype>(1, entries.size())) {
        err << Cli::tr("pravix: --from %1: the schedule has %2 entries").arg(t.from).arg(entries.size()) << '\n';
        return ExitUsage;
    }
    const QDateTime start = t.start.isValid() ? t.start : QDateTime::currentDateTime();
    const OperatorHours hours = hoursOf(t);
    // from - 1, as the plan counts positions from 0.
    RunPlan runPlan = RunPlan::compute(entries, t.from - 1, start, DurationModel::fromConfig());
    PlanReport::Night night;
    night.hours = hours;
    if (t.optimize) {
        OrderRequest request;
        request.hours = hours;
        request.start = start;
        request.startPosition = t.from - 1;
        request.pins = t.pins;
        request.keepHolderOrder = t.keepHolderOrder;
        request.model = DurationModel::fromConfig();
        const OrderSuggestion s = OrderSuggestion::suggest(entries, request);
        // Any error of the suggestion is reported as a --pin error and stops the tool.
        if (!s.error.isEmpty()) {
            err << Cli::tr("pravix: --pin: %1").arg(s.error) << '\n';
            return ExitUsage;
        }
        // The typed order's night is taken before runPlan becomes the suggested order's plan,
        // which is the one printed.
        night.orders << nightOrder(QStringLiteral("typed"), runPlan, hours);
        runPlan = planInOrder(entries, s.order, t.from - 1, start);
        night.orders << nightOrder(QStringLiteral("suggested"), runPlan, hours);
        night.promptLowerBound = s.promptLowerBound;
        night.exact = s.exact;
        // Written only after the suggestion succeeded; a failed write ends with ExitUsage before
        // anything is printed.
        if (!t.write.isEmpty() && !writeReordered(t.file, t.write, s.order, err))
            return ExitUsage;
    } else if (hours.isSet()) {
        // Without --optimize, the typed order gets a night view only when hours are set.
        night.orders << nightOrder(QStringLiteral("typed"), runPlan, hours);
    }
    // With --optimize the last order is the suggested one, else the typed one; its waits are
    // applied to the times shown.
    const bool withNight = !night.orders.isEmpty() && hours.isSet();
    // The clock times with the waits for a person: the end is honest.
    const RunPlan shown = withNight ? night.orders.last().view.applied(runPlan) : runPlan;
    // Entries with errors are planned as the window runs them after "Start
    // anyway", and marked; the exit code says so, as --check's does.
    const PlanReport::Errors errors = errorsByPosition(checkSchedule(entries));
    // The check runs on the typed list; since planInOrder maps positions back, e.position finds
    // its errors in either order. Only entries in the plan, from --from on, are counted.
    int planned = 0;
    for (const PlannedEntry &e : shown.entries)
        planned += errors.contains(e.position) ? 1 : 0;
    if (t.format == QLatin1String("csv")) {
        PlanReport::csv(out, shown, errors);
    } else if (t.format == QLatin1String("json")) {
        PlanReport::json(out, shown, t.file, errors, night.orders.isEmpty() ? nullptr : &night);
    } else {
        PlanReport::text(out, shown, t.file, errors);
        if (!night.orders.isEmpty())
            PlanReport::nightText(out, night);
    }
    // Flushed so the plan is out before the message on err.
    out.flush();
    if (planned > 0) {
        err << Cli::tr("pravix: %1 of the planned entries have errors (pravix --check %2 lists them)")
                        .arg(planned)
                        .arg(t.file)
            << '\n';
        return ExitFindings;
    }
    return ExitOk;
}

int rehearse(const ToolArgs &t, QTextStream &out, QTextStream &err)
{
    QList<ScheduleEntry> entries;
    if (!readSchedule(t.file, entries, err))
        return ExitUsage;
    // Options from the configuration, with the command line's values put over them.
    Rehearsal::Options opt = Rehearsal::optionsFromConfig();
    opt.timeScale = t.timeScale;
    opt.historyFile = t.history;
    opt.beamDumpAt = t.beamDumpAt;
    opt.beamDownFor = t.downFor;
    opt.targetRestartAt = t.targetRestartAt;
    // sim-ring is needed only when the beam is to be dumped.
    QStringList helpers = {QStringLiteral("stars-server"), QStringLiteral("sim-target")};
    if (t.beamDumpAt >= 0)
        helpers << QStringLiteral("sim-ring");
    for (const QString &name : std::as_const(helpers)) {
        QStringList looked;
        // The places tried go into looked, for the message; the program found is stored in the
        // server, ring or target field by its name.
        const QString program = Rehearsal::findHelper(name, &looked);
        if (program.isEmpty()) {
            err << Cli::tr("pravix: %1 failed to start: not found (looked at %2)")
                            .arg(name, looked.join(QStringLiteral(", ")))
                << '\n';
            return Rehearsal::HelperFailed;
        }
        (name == QLatin1String("stars-server") ? opt.serverProgram
         : name == QLatin1String("sim-ring")   ? opt.ringProgram
                                               : opt.simProgram) = program;
    }
    // The window checks the schedule at Start and asks "Start anyway?" when
    // it finds errors; the rehearsal answers yes, as it does every prompt,
    // and runs the entries as they are.
    const int errors = printFindings(out, checkSchedule(entries), true).first;
    // Only errors are printed before the run; warnings are counted but not shown.
    if (errors > 0)
        out << Cli::tr("The check found %1 error(s); the window would ask \"Start anyway?\", and the rehearsal "
                       "answers yes: the entries run as they are.").arg(errors)
            << '\n';
    out.flush();
    opt.start = t.start;
    // Without --leave, opt.hours stays as the configuration has it and no comparison run follows.
    if (t.leave.isValid()) {
        // Both orders start at the same simulated time.
        opt.hours = hoursOf(t);
        if (!opt.start.isValid())
            opt.start = QDateTime::currentDateTime();
    }
    int given = 0;
    {
        // Held in a block so the first rehearsal is destroyed before the second one is opened.
        Rehearsal rehearsal(opt, out);
        if (!rehearsal.open()) {
            out.flush();
            err << QStringLiteral("pravix: ") << rehearsal.error() << '\n';
            return Rehearsal::HelperFailed;
        }
        const int result = rehearsal.run(entries, t.file);
        // Without --leave the first run is all there is, and its result is the exit code.
        if (!t.leave.isValid())
            return result;
        given = rehearsal.promptsAfterLeave();
        // A run that did not finish is not compared with the suggested order.
        if (result != Rehearsal::Finished)
            return result;
    }
    // This suggestion has no pins, no kept holder order and no start position, unlike plan's.
    OrderRequest request;
    request.hours = opt.hours;
    request.start = opt.start;
    request.model = DurationModel::fromConfig();
    const OrderSuggestion s = OrderSuggestion::suggest(entries, request);
    QStringList numbers;
    // Only the ticked entries (exec) are listed, as typed numbers from 1, in the suggested order.
    for (int p : s.order) {
        if (entries.at(p).exec)
            numbers << QString::number(p + 1);
    }
    out << '\n'
        << Cli::tr("The suggested order (the entries are numbered in it below): %1").arg(numbers.join(QLatin1Char(' ')))
        << '\n';
    out.flush();
    Rehearsal second(opt, out);
    if (!second.open()) {
        out.flush();
        err << QStringLiteral("pravix: ") << second.error() << '\n';
        return Rehearsal::HelperFailed;
    }
    // The second run numbers the entries as in the reordered list.
    const int result = second.run(reorderedList(entries, s.order), t.file);
    out << '\n'
        << Cli::tr("Prompts met after %1 (simulated time): %2 in the order given, %3 in the suggested order")
                   .arg(opt.hours.leaves.toString(QStringLiteral("hh:mm")))
                   .arg(given)
                   .arg(second.promptsAfterLeave())
        << '\n';
    out.flush();
    // The second run's result is the exit code.
    return result;
}

} // namespace

bool isToolCommand(int argc, char **argv)
{
    // argv[0] is skipped, and a null argument is passed over.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && isToolOption(argv[i]))
            return true;
    }
    return false;
}

// A watch command goes to its own runner unless --help appears anywhere, in which case the general
// usage is printed.
int runTool(int argc, char **argv)
{
    // The watcher has options of its own.
    if (isWatchCommand(argc, argv) && !std::any_of(argv + 1, argv + argc, [](const char *a) {
            return a && std::strcmp(a, "--help") == 0;
        }))
        return runWatch(argc, argv);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The quality tool has its own application and parser, and does not go through prepare.
    if (isQualityCommand(args)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runQualityTool(args, out, err);
    }
    // Parsed before any application object exists, so an argument error costs no configuration
    // read.
    const ToolArgs t = parseArgs(args);

    QTextStream out(stdout);
    QTextStream err(stderr);
    QTranslator translator;
    QTranslator qtTranslator;
    if (t.tool == Tool::Help || !t.error.isEmpty()) {
        // The usage in the window's language (-e keeps it English); the
        // catalogue needs an application to be installed in. The
        // configuration is not read for it.
        QCoreApplication app(argc, argv);
        // -e is looked for in the raw arguments, since the configuration is not read on this path.
        if (!app.arguments().contains(QStringLiteral("-e")) && translator.load(QStringLiteral(":Pravix_ja_JP")))
            app.installTranslator(&translator);
        if (t.tool == Tool::Help) {
            out << Cli::usage() << Cli::installation() << QStringLiteral("\nPravix " PRAVIX_VERSION "\n");
            return ExitOk;
        }
        err << QStringLiteral("pravix: ") << t.error << '\n' << Cli::usage();
        return ExitUsage;
    }

    // Every tool runs without a GUI platform.
    QCoreApplication app(argc, argv);
    // Runs on a QCoreApplication, so no display is needed; a configuration, X-ray table or option
    // table problem ends with ExitUsage.
    if (!prepare(app, translator, qtTranslator, err))
        return ExitUsage;
    // --format was checked already; an empty result from formatOf falls back to text.
    if (t.tool == Tool::History)
        return HistoryListing::run(settings().historyDb, t.last,
                                   HistoryListing::formatOf(t.format).value_or(HistoryListing::Text), out, err);
    if (t.tool == Tool::Rehearse)
        return rehearse(t, out, err);
    // Only Check goes to check; any other tool reaching here goes to plan.
    return t.tool == Tool::Check ? check(t, out, err) : plan(t, out, err);
}
