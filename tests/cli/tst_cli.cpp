/*
 * Runs the pravix binary as a child process with no display and checks what its command-line tools
 * print and return: --help, --version, --check, --plan in text, CSV and JSON, --rehearse, and
 * --history. Most tests start from base (English output and the example configuration), with the
 * source tree as the working directory, so relative schedule and configuration paths resolve
 * there. The tests rely on this scheme of exit codes: 0 for success, 1 when the schedule has
 * errors or a rehearsal stops on one, and 2 for a bad command line or an unreadable file.
 * Rehearsal tests need the stars-server and sim-target helpers and skip without them.
 */
#include "exampletranscript.h"
#include "runrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// code is -1 after a timeout or a crash, never a real exit code.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

using Env = QMap<QString, QString>;

// The pravix program as a user runs it over ssh: no display, no platform
// chosen, in the source tree (the example's block files are relative to it).
Run pravix(const QStringList &args, const Env &env = {}, int timeoutMs = 60000,
           const QString &workDir = QStringLiteral(PRAVIX_SOURCE_DIR))
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The entries of env are inserted after the removals, so a test can set QT_QPA_PLATFORM again,
    // as withoutPlatformPlugins does.
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(PRAVIX_APP_BINARY), args);
    Run r;
    // On a timeout the child is killed, code stays -1, and err says "timed out", so a failing
    // check shows the cause.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // A crash also gives -1, so it can never match an expected 0, 1 or 2.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// English output (-e) and the example configuration, given by a path relative to the working
// directory.
const QStringList base = {QStringLiteral("-e"), QStringLiteral("-c"), QStringLiteral("examples/config.cfg")};

// The lines of a rehearsal's transcript section.
QStringList transcriptOf(const QString &out)
{
    // Collects the lines after a "Transcript of" header for as long as they start with two blanks,
    // each simplified: "  MoveSHolderTo 1" becomes "MoveSHolderTo 1". An output without a header
    // gives an empty list.
    QStringList cmds;
    bool in = false;
    for (const QString &l : out.split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("Transcript of "))) {
            in = true;
            continue;
        }
        if (in && !l.startsWith(QLatin1String("  ")))
            break;
        if (in)
            cmds << l.simplified();
    }
    return cmds;
}

bool helpersBuilt()
{
    // Both helper programs must exist in the build tree; rehearsal tests skip without them rather
    // than fail.
    return QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server"))
            && QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target"));
}

} // namespace

// The command-line tools of the program, run as child processes without a
// display: their output and exit codes over good and defective schedules.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void badArguments_data();
    void badArguments();
    void check_data();
    void check();
    void planText();
    void planCsv();
    void planJson();
    void rehearseExample();
    void rehearseStopsOnError();
    void rehearseHelpersFail_data();
    void rehearseHelpersFail();
    void rehearseNotifies();
    void withoutConfiguration_data();
    void withoutConfiguration();
    void userConfiguration();
    void version();
    void planOfLongTextsAndErrors();
    void planMachineFormatsCutLongTexts_data();
    void planMachineFormatsCutLongTexts();
    void notAScheduleStopsEarly_data();
    void notAScheduleStopsEarly();
    void repeatedFindingsCut();
    void rehearseChecksData();
    void planMarksErrors_data();
    void planMarksErrors();
    void blockFileIsAFifo();
    void rehearsalRunsWhatThePlanShows();
    void history();
    void withoutPlatformPlugins_data();
    void withoutPlatformPlugins();
    void rehearseHistory();
    void planNight();
    void planOptimize();
    void rehearseNight();
};

void tst_Cli::help()
{
    const Run r = pravix({QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    for (const char *option : {"--check FILE.csv", "--plan FILE.csv", "--from N", "--format", "--start TIME",
                               "--rehearse FILE.csv", "--time-scale S", "-c FILE", "-config FILE", "-e", "-root DIR",
                               "PRAVIX_STARS_SERVER", "PRAVIX_SIM_TARGET"})
        QVERIFY2(r.out.contains(QLatin1String(option)), option);
    // In the window's language, Japanese unless -e; nothing else is said.
    QVERIFY2(r.out.startsWith(QStringLiteral("使い方:")), qPrintable(r.out.left(40)));
    // Help writes nothing to standard error.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const Run english = pravix({QStringLiteral("-e"), QStringLiteral("--help")});
    QCOMPARE(english.code, 0);
    QVERIFY2(english.out.startsWith(QStringLiteral("Usage:")), qPrintable(english.out.left(40)));
    // The version, and where the configuration and the helpers are looked for.
    for (const char *text : {"pravix --version", "./config.cfg", "$XDG_CONFIG_HOME/pravix/config.cfg",
                             "/etc/pravix/config.cfg", "PREFIX/lib/pravix/NAME", "PRAVIX_SIM_RING"})
        QVERIFY2(english.out.contains(QLatin1String(text)), text);
    // The English help ends with the program name and a version of three numbers on a line of its
    // own, then the final newline.
    QVERIFY2(english.out.contains(QRegularExpression(QStringLiteral("\nPravix \\d+\\.\\d+\\.\\d+\n$"))),
             qPrintable(english.out.right(40)));
}

// The version and the commit, whatever else is given, and nothing read for it.
void tst_Cli::version()
{
    // The version line is the whole output: three numbers, then either a 12-digit hexadecimal
    // commit, optionally marked -dirty, or the word unknown.
    const QRegularExpression line(QStringLiteral("^pravix \\d+\\.\\d+\\.\\d+ \\(commit ([0-9a-f]{12}(-dirty)?|unknown)\\)\n$"));
    // The second run adds a missing configuration and a missing schedule, yet --version still
    // gives code 0 and an empty standard error, so neither file was read.
    for (const QStringList &args : {QStringList{QStringLiteral("--version")},
                                    QStringList{QStringLiteral("-c"), QStringLiteral("missing.cfg"),
                                                QStringLiteral("--check"), QStringLiteral("x.csv"),
                                                QStringLiteral("--version")}}) {
        const Run r = pravix(args);
        QCOMPARE(r.code, 0);
        QVERIFY2(line.match(r.out).hasMatch(), qPrintable(r.out));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }
}

void tst_Cli::badArguments_data()
{
    // Each row is appended to base, so the example configuration is always given; says is one part
    // of the message on standard error.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    QTest::addRow("no file") << QStringList{"--check"} << "--check needs a schedule file";
    QTest::addRow("two tools") << QStringList{"--check", "a.csv", "--plan", "a.csv"} << "cannot be used together";
    QTest::addRow("unknown option") << QStringList{"--plan", "examples/schedule.csv", "--formt", "csv"}
                                    << "unknown option --formt";
    QTest::addRow("bad format") << QStringList{"--plan", "examples/schedule.csv", "--format", "xml"}
                                << "--format is text, csv or json";
    QTest::addRow("entry 0") << QStringList{"--plan", "examples/schedule.csv", "--from", "0"} << "--from needs";
    // The example schedule has 6 entries, so --from 7 is one past the end, just as 0 is one before
    // the first entry.
    QTest::addRow("entry past the end") << QStringList{"--plan", "examples/schedule.csv", "--from", "7"}
                                        << "--from 7: the schedule has 6 entries";
    QTest::addRow("bad start") << QStringList{"--plan", "examples/schedule.csv", "--start", "tomorrow"}
                               << "--start needs a time";
    QTest::addRow("scale with plan") << QStringList{"--plan", "examples/schedule.csv", "--time-scale", "1"}
                                     << "--time-scale goes with --rehearse only";
    QTest::addRow("from with check") << QStringList{"--check", "examples/schedule.csv", "--from", "2"}
                                     << "--from goes with --plan only";
    QTest::addRow("negative scale") << QStringList{"--rehearse", "examples/schedule.csv", "--time-scale", "-1"}
                                    << "--time-scale needs a number of 0 or more";
    QTest::addRow("dump with plan") << QStringList{"--plan", "examples/schedule.csv", "--beam-dump-at", "5"}
                                    << "--beam-dump-at goes with --rehearse only";
    // --down-for is accepted only together with --beam-dump-at.
    QTest::addRow("down without dump") << QStringList{"--rehearse", "examples/schedule.csv", "--down-for", "5"}
                                       << "--down-for goes with --beam-dump-at";
    QTest::addRow("restart at no time")
            << QStringList{"--rehearse", "examples/schedule.csv", "--target-restart-at", "soon"}
            << "--target-restart-at needs a number of simulated seconds, not [soon]";
    QTest::addRow("leave at no time") << QStringList{"--plan", "examples/schedule.csv", "--leave", "11pm"}
                                      << "--leave needs a time of day as 23:00, not [11pm]";
    QTest::addRow("pin without optimize") << QStringList{"--plan", "examples/schedule.csv", "--pin", "2-3"}
                                          << "--pin goes with --plan --optimize only";
    QTest::addRow("write without optimize") << QStringList{"--plan", "examples/schedule.csv", "--write", "x.csv"}
                                            << "--write goes with --plan --optimize only";
    // A pinned run must not go backwards, so 3-2 is refused; 5-9 is refused because it reaches
    // past entry 6.
    QTest::addRow("pin backwards") << QStringList{"--plan", "examples/schedule.csv", "--optimize", "--pin", "3-2"}
                                   << "--pin needs runs of entry numbers as 3-5,9-10, not [3-2]";
    QTest::addRow("pin past the end")
            << QStringList{"--plan", "examples/schedule.csv", "--optimize", "--pin", "5-9"}
            << "--pin: entries 5-9: the schedule has 6 entries";
    QTest::addRow("stray argument") << QStringList{"--check", "examples/schedule.csv", "other.csv"}
                                    << "unexpected argument [other.csv]";
}

// Every bad command line gives code 2, a message on standard error, and nothing on standard
// output.
void tst_Cli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Run r = pravix(base + args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
}

void tst_Cli::check_data()
{
    // lines is the whole standard output; code is 0 with warnings only, 1 when any entry has an
    // error, and 2 when the file cannot be read.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");   // stdout, exactly

    QTest::addRow("example") << "examples/schedule.csv" << 0
                             << QStringList{"6 entries checked: 0 errors, 0 warnings"};
    QTest::addRow("written by hand, CR LF") << "tests/cli/fixtures/crlf.csv" << 0
                                            << QStringList{"2 entries checked: 0 errors, 0 warnings"};
    QTest::addRow("written by hand, CR only") << "tests/schedule/fixtures/cr-only.csv" << 0
                                              << QStringList{"2 entries checked: 0 errors, 0 warnings"};
    QTest::addRow("warning only") << "tests/cli/fixtures/warning.csv" << 0
                                  << QStringList{"1: Warning: No measuring time is given: every block is measured for 1 s.",
                                                 "1 entry checked: 0 errors, 1 warning"};
    // Entry 2 has an empty holder position; the same file makes the rehearsal stop at entry 2 in
    // rehearseStopsOnError.
    QTest::addRow("empty holder") << "tests/cli/fixtures/emptyholder.csv" << 1
                                  << QStringList{"2: Error: The holder position is empty: the sample changer is sent "
                                                 "an empty position.",
                                                 "2 entries checked: 1 error, 0 warnings"};
    // The measurement program names the files: a note each, no error, no duplicate.
    QTest::addRow("no data file names") << "tests/cli/fixtures/nodatafile.csv" << 0
                                        << QStringList{"1: Warning: No data file name: the measurement program chooses the name.",
                                                       "2: Warning: No data file name: the measurement program chooses the name.",
                                                       "2 entries checked: 0 errors, 2 warnings"};
    QTest::addRow("empty file") << "tests/cli/fixtures/empty.csv" << 0
                                << QStringList{"0 entries checked: 0 errors, 0 warnings"};
    // A missing file and a folder both give code 2 and no standard output.
    QTest::addRow("missing") << "tests/cli/fixtures/missing.csv" << 2 << QStringList{};
    QTest::addRow("a folder") << "tests/cli/fixtures" << 2 << QStringList{};
}

void tst_Cli::check()
{
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    const Run r = pravix(base + QStringList{QStringLiteral("--check"), file});
    QCOMPARE(r.code, code);
    // The output ends with a newline, so the split leaves an empty last element, which takeLast
    // checks and removes; for code 2 the output is empty, the split gives one empty string, and
    // got ends up as the empty list.
    QStringList got = r.out.split(QLatin1Char('\n'));
    QCOMPARE(got.takeLast(), QString());
    QCOMPARE(got, lines);
    if (code == 2)
        QVERIFY2(r.err.contains(QStringLiteral("cannot read the schedule [%1]").arg(file)), qPrintable(r.err));
}

void tst_Cli::planText()
{
    // A fixed --start with an offset keeps the times reproducible, and the offset is printed as
    // UTC+09:00.
    const Run r = pravix(base + QStringList{"--plan", "tests/cli/fixtures/crlf.csv", "--start", "2024-05-01T09:00:00+09:00"});
    QCOMPARE(r.code, 0);
    // Entry 1 runs 6:40, from 09:00:00 to 09:06:40, and entry 2 runs 5:49, to 09:12:29, so the
    // total is 0:12:29. Its four prompts are three for entry 1, which is prompted even from Cu-K
    // to Cu-K, and one for entry 2. The last empty string comes from the newline that ends the
    // output.
    const QStringList expected = {
        "Plan of tests/cli/fixtures/crlf.csv from entry 1",
        "Start  2024-05-01 09:00:00 (UTC+09:00)",
        "",
        "Entry  Start                End                  Duration  Sample  Holder  Edge  Scan",
        "1      2024-05-01 09:00:00  2024-05-01 09:06:40  0:06:40   C01     1       Cu-K  Quick",
        "       prompt  Change the chamber gases: Cu-K to Cu-K",
        "       prompt  Change the mirror mode: 0 to 0",
        "       prompt  Change the monochromator mode: 0 to 0",
        "       move    SetCurrentEnergy 8.6789",
        "       move    MoveSHolderTo 1",
        "2      2024-05-01 09:06:40  2024-05-01 09:12:29  0:05:49   C02     2       Fe-K  Step",
        "       prompt  Change the chamber gases: Cu-K to Fe-K",
        "       move    SetCurrentEnergy 7.012",
        "       move    MoveSHolderTo 2",
        "",
        "Total  0:12:29 for 2 entries, 4 prompts",
        "End    2024-05-01 09:12:29",
        "",
    };
    QCOMPARE(r.out.split(QLatin1Char('\n')), expected);
}

void tst_Cli::planCsv()
{
    // --from 5 plans only entries 5 and 6, so the output has the header, two entry rows and the
    // total row.
    const Run r = pravix(base + QStringList{"--plan", "examples/schedule.csv", "--from", "5", "--format", "csv",
                                            "--start", "2024-05-01T23:50:00+09:00"});
    QCOMPARE(r.code, 0);
    QStringList rows = r.out.split(QLatin1Char('\n'));
    QCOMPARE(rows.takeLast(), QString());
    QCOMPARE(rows.size(), 4);
    // The header has 17 columns, with halt and errors as the last two.
    QCOMPARE(rows.at(0), QStringLiteral("entry,sample,holder,edge,scan,start,end,seconds,prompt_s,move_s,dark_s,"
                                        "scan_s,overhead_s,prompts,moves,halt,errors"));
    // Entry 5 compares with entry 4 (gases and mirror change); the run
    // crosses midnight at its own offset.
    QCOMPARE(rows.at(1).section(QLatin1Char(','), 0, 6),
             QStringLiteral("5,S005,5,Cu-K,Quick,2024-05-01T23:50:00+09:00,2024-05-01T23:59:10+09:00"));
    // section(13) takes column 13 to the end: the prompt kinds separated by blanks, the moves
    // joined by "; ", then empty halt and errors columns.
    QCOMPARE(rows.at(1).section(QLatin1Char(','), 13),
             QStringLiteral("ChangeICGases ChangeHOCMMode,SetCurrentEnergy 8.6789; MoveSHolderTo 5,,"));
    // Entry 6 starts where entry 5 ends and ends on the next day.
    QVERIFY2(rows.at(2).startsWith(QLatin1String("6,S006,6,Ni-K,Step,2024-05-01T23:59:10+09:00,2024-05-02T")),
             qPrintable(rows.at(2)));
    // The total row keeps all 17 columns: column 6 repeats the end of the last entry, column 7 is
    // the summed seconds compared within 0.11 s, column 13 counts the 3 prompts, and column 16 is
    // empty.
    const QStringList total = rows.at(3).split(QLatin1Char(','));
    QCOMPARE(total.size(), 17);
    QCOMPARE(total.at(16), QString());   // no entry with errors
    QCOMPARE(total.at(0), QStringLiteral("total"));
    QCOMPARE(total.at(6), rows.at(2).section(QLatin1Char(','), 6, 6));
    const double sum = rows.at(1).section(QLatin1Char(','), 7, 7).toDouble()
            + rows.at(2).section(QLatin1Char(','), 7, 7).toDouble();
    QVERIFY2(qAbs(total.at(7).toDouble() - sum) < 0.11, qPrintable(rows.at(3)));
    QCOMPARE(total.at(13), QStringLiteral("3"));
}

void tst_Cli::planJson()
{
    // A start in UTC is reported back with the Z suffix.
    const Run r = pravix(base + QStringList{"--plan", "examples/schedule.csv", "--format", "json", "--start",
                                            "2024-05-01T09:00:00Z"});
    QCOMPARE(r.code, 0);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root.value("file").toString(), QStringLiteral("examples/schedule.csv"));
    QCOMPARE(root.value("from").toInt(), 1);
    QCOMPARE(root.value("start").toString(), QStringLiteral("2024-05-01T09:00:00Z"));
    // The 6 entries of the example have 10 prompts in all, and haltEntry is null for this
    // schedule.
    QCOMPARE(root.value("prompts").toInt(), 10);
    QVERIFY(root.value("haltEntry").isNull());
    const QJsonArray entries = root.value("entries").toArray();
    QCOMPARE(entries.size(), 6);
    // The seconds of the entries must add up to totalSeconds, and the end of the last entry is the
    // end of the plan.
    double total = 0;
    for (const QJsonValue &v : entries)
        total += v.toObject().value("seconds").toDouble();
    QVERIFY(qAbs(total - root.value("totalSeconds").toDouble()) < 1e-6);
    QCOMPARE(entries.last().toObject().value("end").toString(), root.value("end").toString());

    const QJsonObject first = entries.first().toObject();
    QCOMPARE(first.value("edge").toString(), QStringLiteral("Cu-K"));
    QCOMPARE(first.value("moves").toArray(), QJsonArray({"SetCurrentEnergy 8.6789", "MoveSHolderTo 1"}));
    // The first entry has three prompts in a fixed order, with the mirror mode second.
    const QJsonArray prompts = first.value("prompts").toArray();
    QCOMPARE(prompts.size(), 3);
    QCOMPARE(prompts.at(1).toObject().value("kind").toString(), QStringLiteral("ChangeHOCMMode"));
    QVERIFY(prompts.at(0).toObject().value("text").toString().contains("from Cu-K to Cu-K"));
    const QJsonObject d = first.value("durations").toObject();
    // The five duration parts of an entry add up to its seconds.
    QCOMPARE(d.value("prompts").toDouble() + d.value("moves").toDouble() + d.value("dark").toDouble()
                     + d.value("scan").toDouble() + d.value("overhead").toDouble(),
             first.value("seconds").toDouble());
}

void tst_Cli::rehearseExample()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    // The commands sent to the target in the rehearsal must equal the list from
    // exampleScheduleTranscript().
    const Run r = pravix(base + QStringList{"--rehearse", "examples/schedule.csv"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QCOMPARE(transcriptOf(r.out), exampleScheduleTranscript());
    // The transcript header counts 99 commands.
    QVERIFY2(r.out.contains("Transcript of Zoltrec.remote (99 commands):"), qPrintable(r.out));
    QVERIFY(r.out.contains("  entries run: 6 of 6 checked\n"));
    QVERIFY(r.out.contains("  prompts: 10, acknowledged automatically\n"));
    QVERIFY(r.out.contains("  simulated duration: 1:36:22 (the plan's figure for the entries run;"));
    QVERIFY(r.out.contains("  result: finished\n"));
    // Every prompt is shown as it was acknowledged.
    QCOMPARE(r.out.count(QRegularExpression("^  prompt Change\\w+: .* -- acknowledged$",
                                            QRegularExpression::MultilineOption)),
             10);
}

void tst_Cli::rehearseStopsOnError()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    const Run r = pravix(base + QStringList{"--rehearse", "tests/cli/fixtures/emptyholder.csv"});
    // The error at entry 2 ends the rehearsal with code 1, after both entries were checked.
    QVERIFY2(r.code == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains("The run stopped with an error at entry 2: EvErrChangerMove: "), qPrintable(r.out));
    // mid(17) drops the earlier commands; the transcript ends with MoveSHolderTo sent without a
    // position, the empty holder that the check reports.
    QCOMPARE(transcriptOf(r.out).mid(17), QStringList({"SelectAtom 29", "SelectEdge 0", "MoveSHolderTo"}));
    QVERIFY(r.out.contains("  entries run: 2 of 2 checked\n"));
    QVERIFY(r.out.contains("  result: stopped with an error\n"));
}

void tst_Cli::rehearseHelpersFail_data()
{
    // Each row points one helper at a program that cannot serve: a path that does not exist, or
    // /bin/false, which ends at once with code 1.
    QTest::addColumn<Env>("env");
    QTest::addColumn<QString>("says");

    QTest::addRow("no server") << Env{{"PRAVIX_STARS_SERVER", "/nonexistent/stars-server"}}
                               << "pravix: stars-server failed to start: not found (looked at "
                                  "PRAVIX_STARS_SERVER=/nonexistent/stars-server)";
    QTest::addRow("server ends") << Env{{"PRAVIX_STARS_SERVER", "/bin/false"}}
                                 << "pravix: stars-server failed to start (/bin/false): it ended with exit code 1";
    QTest::addRow("simulator ends") << Env{{"PRAVIX_SIM_TARGET", "/bin/false"}}
                                    << "pravix: sim-target failed to start (/bin/false): it ended with exit code 1";
}

void tst_Cli::rehearseHelpersFail()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    QFETCH(Env, env);
    QFETCH(QString, says);
    // A helper that fails to start gives code 2, with the reason on standard error.
    const Run r = pravix(base + QStringList{"--rehearse", "examples/schedule.csv"}, env);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
}

void tst_Cli::withoutPlatformPlugins_data()
{
    // said is empty for check and plan, and QString::contains of an empty string is always true,
    // so only the rehearsal row really checks the output.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::addRow("check") << QStringList{"--check", "examples/schedule.csv"} << 0 << QString();
    QTest::addRow("plan") << QStringList{"--plan", "examples/schedule.csv"} << 0 << QString();
    QTest::addRow("rehearse") << QStringList{"--rehearse", "examples/schedule.csv"} << 0
                              << QStringLiteral("  result: finished\n");
}

void tst_Cli::withoutPlatformPlugins()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    if (args.first() == QLatin1String("--rehearse") && !helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    // No platform plugin can be found, and a platform that needs a display is
    // asked for: a tool that made a GUI application would stop here.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const Run r = pravix(base + args, {{"QT_QPA_PLATFORM_PLUGIN_PATH", empty.path()}, {"QT_QPA_PLATFORM", "xcb"}});
    QVERIFY2(r.code == code, qPrintable(r.out + r.err));
    // No message about a platform plugin may appear on standard error.
    QVERIFY2(!r.err.contains(QLatin1String("platform plugin")), qPrintable(r.err));
    QVERIFY2(r.out.contains(said), qPrintable(r.out));
}

void tst_Cli::rehearseHistory()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The default history would be under XDG_DATA_HOME: without --history
    // nothing may appear there.
    const Env env{{"XDG_DATA_HOME", dir.filePath("data")}, {"HOME", dir.path()}};
    Run r = pravix(base + QStringList{"--rehearse", "examples/schedule.csv"}, env);
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // The temporary HOME must stay empty, hidden entries included.
    QVERIFY2(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
             qPrintable(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                                .join(QLatin1Char(' '))));

    const QString db = dir.filePath("rehearsal.sqlite");
    r = pravix(base + QStringList{"--rehearse", "examples/schedule.csv", "--history", db}, env);
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QLatin1String("Recording is off")), qPrintable(r.out));
    // With --history the record is written to the named file, and nothing says that recording is
    // off.
    QVERIFY2(QFileInfo(db).size() > 0, qPrintable(db));
    // The rehearsal's run is there, with the schedule it ran (in the file or
    // its write-ahead log).
    QByteArray stored;
    for (const QString &name : {db, db + QStringLiteral("-wal")}) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            stored += f.readAll();
    }
    QVERIFY(stored.contains("examples/schedule.csv"));

    // Without --rehearse, --history is the listing tool of its own.
    r = pravix(base + QStringList{"--check", "examples/schedule.csv", "--history", db});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QLatin1String("--check and --history cannot be used together")), qPrintable(r.err));
}

void tst_Cli::rehearseNotifies()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Appends its arguments, one line per call; the blank in the folder
    // name and the shell's own characters in the message must arrive as they are.
    const QString script = dir.filePath("notify me.sh");
    const QString log = dir.filePath("calls.txt");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script takes its first argument as the log path, shifts it off, writes each other
        // argument followed by "|", and ends every call with a newline.
        f.write("#!/bin/sh\nout=\"$1\"\nshift\nprintf '%s|' \"$@\" >> \"$out\"\necho >> \"$out\"\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString cfg = dir.filePath("notify.cfg");
    {
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The configuration includes the example configuration, then sets NOTIFY_CMD to the quoted
        // script path and log path.
        f.write(QStringLiteral("INCLUDE examples/config.cfg\nNOTIFY_CMD \"%1\" \"%2\"\n").arg(script, log).toUtf8());
    }
    const Run r = pravix({"-e", "-c", cfg, "--rehearse", "tests/cli/fixtures/emptyholder.csv"});
    QVERIFY2(r.code == 1, qPrintable(r.out + r.err));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The empty-holder schedule gives four calls: the three prompts of entry 1, then RunError for
    // entry 2, each written as event, entry and text, every one followed by "|".
    QCOMPARE(calls.size(), 4);
    QVERIFY2(calls.at(0).startsWith("PromptWaiting|1|ICGases Changing. The Target Edge is changing (from Cu-K to Cu-K)."),
             qPrintable(calls.at(0)));
    QVERIFY(calls.at(1).startsWith("PromptWaiting|1|Higher Order Cut Mirror Mode Should Change"));
    QVERIFY(calls.at(2).startsWith("PromptWaiting|1|Monochromator Mode Should Change"));
    QCOMPARE(calls.at(3), QStringLiteral("RunError|2|EvErrChangerMove: Sample holder position missing|"));

    // A command that fails shows in the output and changes nothing else.
    {
        QFile s(script);
        QVERIFY(s.open(QIODevice::WriteOnly));
        // Reopening the existing script for writing replaces its text but keeps its permissions,
        // so it still runs, now ending with code 3.
        s.write("#!/bin/sh\nexit 3\n");
    }
    // The example runs to the end with code 0, reports the failed RunFinished call, and sends the
    // same transcript as without notifications.
    const Run failing = pravix({"-e", "-c", cfg, "--rehearse", "examples/schedule.csv"});
    QVERIFY2(failing.code == 0, qPrintable(failing.out + failing.err));
    QVERIFY2(failing.out.contains(QStringLiteral("Notification command [%1] for RunFinished failed with exit code 3.")
                                          .arg(script)),
             qPrintable(failing.out));
    QCOMPARE(transcriptOf(failing.out), exampleScheduleTranscript());
}

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    // True only when the file opened and every byte was written.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A clean entry, a line cut off after its sample, and a clean one after it.
const QByteArray withTruncatedLine =
        "1,S001,clean,,t01.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n"
        "7,S007\n"
        "3,S003,clean,,t03.dat,Fe,K,-,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n";

} // namespace

// Without a configuration the option tables are empty: said once, naming
// -c FILE, instead of a finding for every entry. A named file that cannot be
// read is an error of the command line.
void tst_Cli::withoutConfiguration_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    // The schedule is given by an absolute path, because the runs below use an empty folder as the
    // working directory.
    const QString schedule = QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv");
    const QString noConfig = QStringLiteral("pravix: no configuration was found (no config.cfg in ");
    QTest::addRow("check, no config.cfg") << QStringList{"-e", "--check", schedule} << noConfig;
    QTest::addRow("plan, no config.cfg") << QStringList{"-e", "--plan", schedule} << noConfig;
    QTest::addRow("-c names a missing file") << QStringList{"-e", "-c", "missing.cfg", "--check", schedule}
                                             << "pravix: cannot read configuration missing.cfg";
    // A folder named by -config cannot be read and is reported like a missing file.
    QTest::addRow("-config names a folder") << QStringList{"-e", "-config", "/", "--plan", schedule}
                                            << "pravix: cannot read configuration /";
}

void tst_Cli::withoutConfiguration()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // A configuration in /etc/pravix would be found, so the no-configuration rows are skipped on
    // such a computer.
    if (says.contains(QLatin1String("no configuration")) && QFileInfo::exists(QStringLiteral("/etc/pravix/config.cfg")))
        QSKIP("this computer has a configuration in /etc/pravix");
    // No user's configuration either.
    const Run r = pravix(args, {{QStringLiteral("XDG_CONFIG_HOME"), empty.path()}}, 60000, empty.path());
    QCOMPARE(r.code, 2);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    // Said once (the other lines are the configuration reader's debug output).
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QRegularExpression("^pravix: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith(says), qPrintable(r.err));
    if (says.contains(QLatin1String("no configuration"))) {
        // The single message names the empty option tables and the -c FILE option.
        QVERIFY2(lines.at(0).contains(QLatin1String("the option tables are empty")), qPrintable(r.err));
        QVERIFY2(lines.at(0).contains(QLatin1String("-c FILE")), qPrintable(r.err));
    }
}

// With no config.cfg in the working directory and no -c, the user's
// configuration under XDG_CONFIG_HOME is read: the check comes out as with -c.
void tst_Cli::userConfiguration()
{
    QTemporaryDir xdg;
    QVERIFY(xdg.isValid());
    QVERIFY(QDir().mkpath(xdg.filePath(QStringLiteral("pravix"))));
    // Relative paths stay relative to the working directory, the source tree.
    QVERIFY(writeFile(xdg.filePath(QStringLiteral("pravix/config.cfg")), "INCLUDE examples/config.cfg\n"));
    const QStringList check = {QStringLiteral("--check"), QStringLiteral("examples/schedule.csv")};
    // named runs with -c, while user runs without it, with XDG_CONFIG_HOME pointing at the
    // temporary folder; their code and output must be the same.
    const Run named = pravix(base + check);
    const Run user = pravix(QStringList{QStringLiteral("-e")} + check, {{QStringLiteral("XDG_CONFIG_HOME"), xdg.path()}});
    QCOMPARE(user.code, named.code);
    QCOMPARE(user.out, named.out);
    QVERIFY2(user.out.contains(QLatin1String("6 entries checked")), qPrintable(user.out + user.err));
}

// A sample name of a megabyte is cut in the text table, which stays small;
// the line cut off after its sample is marked, and the exit code says so.
void tst_Cli::planOfLongTextsAndErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("long.csv");
    // 1 << 20 is 1,048,576 characters of sample name, yet the text table must stay under 4000
    // characters, each line at most 140.
    const QByteArray sample(1 << 20, 'A');
    QVERIFY(writeFile(path, "1," + sample + ",long sample,,l01.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n"
                                 + withTruncatedLine));
    const Run r = pravix(base + QStringList{"--plan", path, "--start", "2024-05-01T09:00:00Z"});
    // Code 1 comes from the cut-off line of withTruncatedLine, which is marked with its error and
    // counted on both outputs.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.size() < 4000, qPrintable(QString::number(r.out.size())));
    // A cut name ends with the ellipsis character U+2026.
    QVERIFY2(r.out.contains(QString::fromUtf8("AAAA\u2026")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("       error   Target Element must be specified.\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("1 planned entries have errors")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QLatin1String("1 of the planned entries have errors")), qPrintable(r.err));
    // Every table line is as wide as the cut columns allow.
    for (const QString &l : r.out.split(QLatin1Char('\n')))
        QVERIFY2(l.size() <= 140, qPrintable(l.left(200)));
}

// The CSV and JSON plans cut a sample name of a megabyte (and any long text
// of an entry) as the text table does, its end marked "…", and stay small.
void tst_Cli::planMachineFormatsCutLongTexts_data()
{
    QTest::addColumn<QString>("format");
    QTest::addRow("csv") << "csv";
    QTest::addRow("json") << "json";
}

void tst_Cli::planMachineFormatsCutLongTexts()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("long.csv");
    const QByteArray sample(1 << 20, 'A');
    // A holder as long as a command line carries: the check has no error for it.
    const QByteArray holder(50000, 'H');
    QVERIFY(writeFile(path, "1," + sample + ",long sample,,l01.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n"
                                 + holder + ",S2,long holder,,l02.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n"));
    const Run r = pravix(base + QStringList{"--plan", path, "--format", format});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.size() < 20000, qPrintable(QString::number(r.out.size())));
    // A cut text is 999 characters plus the ellipsis, 1000 in all. The holder move is
    // "MoveSHolderTo " (14 characters), 985 H and the ellipsis, also 1000, which the JSON branch
    // counts.
    const QString cutSample = QString(999, QLatin1Char('A')) + QChar(0x2026);
    const QString cutHolder = QString(999, QLatin1Char('H')) + QChar(0x2026);
    if (format == QLatin1String("csv")) {
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        // The holder column comes from the first field of a line: 1 in row 1, and the cut run of
        // 50000 H in row 2.
        QVERIFY(rows.at(1).startsWith("1," + cutSample + ",1,"));
        QVERIFY(rows.at(2).startsWith("2,S2," + cutHolder + ","));
        QVERIFY2(rows.at(2).contains(",MoveSHolderTo " + QString(985, QLatin1Char('H')) + QChar(0x2026) + ','),
                 qPrintable(rows.at(2).left(200)));
    } else {
        QJsonParseError error;
        const QJsonArray entries = QJsonDocument::fromJson(r.out.toUtf8(), &error).object().value("entries").toArray();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toObject().value("sample").toString(), cutSample);
        QCOMPARE(entries.at(1).toObject().value("holder").toString(), cutHolder);
        QCOMPARE(entries.at(1).toObject().value("moves").toArray().last().toString().size(), 1000);
    }
}

// A file that is not a schedule: the tools stop reading it after 1,000 lines
// that are not entries and say so, with little output and exit code 2.
void tst_Cli::notAScheduleStopsEarly_data()
{
    // The last row repeats --plan; the word JSON in its tag makes the test add --format json.
    QTest::addColumn<QString>("tool");
    QTest::addRow("check") << "--check";
    QTest::addRow("plan") << "--plan";
    QTest::addRow("plan as JSON") << "--plan";
}

void tst_Cli::notAScheduleStopsEarly()
{
    QFETCH(QString, tool);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("random.bin");
    // 8 << 20 bytes is 8 MiB of random bytes from a fixed seed, so every run reads the same file.
    QByteArray junk(8 << 20, '\0');
    QRandomGenerator rng(2024);
    for (char &c : junk)
        c = char(rng.bounded(256));
    QVERIFY(writeFile(path, junk));
    QStringList args = base + QStringList{tool, path};
    if (QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("JSON")))
        args << "--format" << "json";
    const Run r = pravix(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out.left(500)));
    // Standard error stays under 100000 characters, however much of the file was read.
    QVERIFY2(r.err.size() < 100000, qPrintable(QString::number(r.err.size())));
    // escape makes the characters of the path literal in the pattern.
    QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("pravix: \\[%1\\] is not a schedule: 1000 lines up to "
                                                              "line \\d+ are not entries; reading stopped there\\.")
                                                       .arg(QRegularExpression::escape(path)))),
             qPrintable(r.err.right(500)));
}

// Of each kind of finding the first 100 are printed, the rest counted.
void tst_Cli::repeatedFindingsCut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("blanks.csv");
    QByteArray content;
    // Each of the 300 entries has a file name with a blank, from "f 1.dat" to "f 300.dat", so all
    // of them have the same kind of error.
    for (int i = 1; i <= 300; ++i)
        content += QByteArray::number(i) + ",S,c,,f " + QByteArray::number(i)
                + ".dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n";
    QVERIFY(writeFile(path, content));
    const Run r = pravix(base + QStringList{"--check", path});
    QCOMPARE(r.code, 1);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 102 lines: the first 100 findings, one line counting the other 200 and quoting the first of
    // them, and the summary.
    QCOMPARE(lines.size(), 102);
    QCOMPARE(lines.at(0), QStringLiteral("1: Error: File Name [f 1.dat] holds a blank: the measurement program takes "
                                         "what follows it as another parameter."));
    QVERIFY(lines.at(99).startsWith("100: Error: File Name [f 100.dat]"));
    QCOMPARE(lines.at(100), QString::fromUtf8("\u2026 and 200 more like: Error: File Name [f 101.dat] holds a blank: "
                                              "the measurement program takes what follows it as another parameter."));
    QCOMPARE(lines.at(101), QStringLiteral("300 entries checked: 300 errors, 0 warnings"));
}

// With DATA_DIR set, a rehearsal checks each scan's file as the window would:
// the simulator writes into a folder of the rehearsal's own, never into DATA_DIR.
void tst_Cli::rehearseChecksData()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString real = dir.filePath("beamtime");
    const QString cfg = dir.filePath("config.cfg");
    // DATA_DIR names a folder that is never created; the last check fails if the rehearsal created
    // it.
    QVERIFY(writeFile(cfg, "INCLUDE " PRAVIX_SOURCE_DIR "/examples/config.cfg\nDATA_DIR \"" + real.toUtf8()
                               + "\"\nQUALITY_WAIT_S 20\n"));
    const Run r = pravix({"-e", "-c", cfg, "--rehearse", "examples/schedule.csv"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains("Data check: sim-target writes its data files into "), qPrintable(r.out));
    // One good line is expected for each of the six entries.
    QCOMPARE(r.out.count(QRegularExpression("^  entry \\d data file \\S+\\.dat: good$", QRegularExpression::MultilineOption)),
             6);
    QVERIFY2(r.out.contains("  data: 6 good\n"), qPrintable(r.out));
    QVERIFY2(!QFileInfo::exists(real), "the rehearsal wrote into DATA_DIR");
}

// The plan runs an entry with errors as the window does after "Start anyway"
// (the defaults of its missing fields), and marks it in every format.
void tst_Cli::planMarksErrors_data()
{
    QTest::addColumn<QString>("format");
    QTest::addRow("text") << "text";
    QTest::addRow("csv") << "csv";
    QTest::addRow("json") << "json";
}

void tst_Cli::planMarksErrors()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("cut.csv");
    QVERIFY(writeFile(path, withTruncatedLine));
    const Run r = pravix(base + QStringList{"--plan", path, "--format", format});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("1 of the planned entries have errors")), qPrintable(r.err));
    if (format == QLatin1String("csv")) {
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Five rows: the header, three entries and the total.
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows.at(0).endsWith(QLatin1String(",halt,errors")));
        // The clean first entry has empty halt and errors columns.
        QVERIFY2(rows.at(1).endsWith(QLatin1String(",,")), qPrintable(rows.at(1)));
        // The cut-off line "7,S007" is entry 2, numbered by its position, with holder 7 from its
        // first field and the default edge Cu-K.
        QVERIFY2(rows.at(2).startsWith(QLatin1String("2,S007,7,Cu-K,")), qPrintable(rows.at(2)));
        QVERIFY2(rows.at(2).endsWith(QLatin1String(",,Target Element must be specified.")), qPrintable(rows.at(2)));
        // The errors column of the total counts the one entry with errors.
        QVERIFY2(rows.at(4).endsWith(QLatin1String(",1")), qPrintable(rows.at(4)));
    } else if (format == QLatin1String("json")) {
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray entries = root.value("entries").toArray();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).toObject().value("errors").toArray(), QJsonArray());
        QCOMPARE(entries.at(1).toObject().value("sample").toString(), QStringLiteral("S007"));
        QCOMPARE(entries.at(1).toObject().value("errors").toArray(),
                 QJsonArray({"Target Element must be specified."}));
    } else {
        QVERIFY2(r.out.contains(QRegularExpression("\n2 .* S007 +7 +Cu-K +Quick\n"
                                                   "(       (prompt|move) .*\n)*"
                                                   "       error   Target Element must be specified.\n")),
                 qPrintable(r.out));
    }
}

// A block file that is a FIFO would block a reader opening it for ever: the
// tools take it as missing at once.
void tst_Cli::blockFileIsAFifo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("blocks.prm");
    // Opening a FIFO that has no writer blocks the reader; had either tool opened it, the run
    // would reach the 60 s timeout and give -1 instead of 1.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString path = dir.filePath("fifo.csv");
    // The block-file column of the entry names the FIFO.
    QVERIFY(writeFile(path, "1,F01,fifo,,f01.dat,Cu,K,-,-,-,Step,Trans,Def. File,XAFS," + fifo.toUtf8()
                                + ",1,1,eV,R-300,20,5\n"));
    for (const char *tool : {"--check", "--plan"}) {
        const Run r = pravix(base + QStringList{QString::fromLatin1(tool), path});
        // Both tools give code 1, but only the output of --check is searched for the finding.
        QVERIFY2(r.code == 1, qPrintable(QString::fromLatin1(tool) + r.err + r.out));
        if (QLatin1String(tool) == QLatin1String("--check"))
            QVERIFY2(r.out.contains(QStringLiteral("1: Error: The block file [%1] is missing or cannot be read").arg(fifo)),
                     qPrintable(r.out));
    }
}

// An entry with errors: the window asks "Start anyway?" and then runs it as
// it stands. The rehearsal says what the check found, answers yes, and sends
// what the plan shows for it.
void tst_Cli::rehearsalRunsWhatThePlanShows()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("cut.csv");
    QVERIFY(writeFile(path, withTruncatedLine));
    const Run plan = pravix(base + QStringList{"--plan", path, "--format", "json"});
    QCOMPARE(plan.code, 1);
    // The moves of all entries in the plan, in order, are the list the rehearsal must match.
    QStringList moves;
    for (const QJsonValue &e : QJsonDocument::fromJson(plan.out.toUtf8()).object().value("entries").toArray()) {
        for (const QJsonValue &m : e.toObject().value("moves").toArray())
            moves << m.toString();
    }
    // Holder 7 of the cut-off entry is moved to exactly once.
    QCOMPARE(moves.count("MoveSHolderTo 7"), 1);

    const Run r = pravix(base + QStringList{"--rehearse", path});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // The rehearsal output opens with the finding of the check and the question the window would
    // ask; the rehearsal answers yes and ends with code 0.
    QVERIFY2(r.out.startsWith("2: Error: Target Element must be specified.\n"
                              "The check found 1 error(s); the window would ask \"Start anyway?\""),
             qPrintable(r.out));
    const QStringList sent = transcriptOf(r.out);
    QStringList sentMoves;
    for (const QString &c : sent) {
        if (c.startsWith("SetCurrentEnergy ") || c.startsWith("MoveSHolderTo "))
            sentMoves << c;
    }
    QCOMPARE(sentMoves, moves);
    // The entry cut off after its sample runs with the defaults it shows.
    QVERIFY2(sent.contains("SetXafsFileName Cu-0001.dat"), qPrintable(sent.join('|')));
    QVERIFY(r.out.contains("  entries run: 3 of 3 checked\n"));
}

// The recent runs for the shell, from the record the configuration names.
void tst_Cli::history()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    {
        // Writes two runs directly: old.csv, finished, then new.csv, whose entry 0 failed with
        // EvErrChangerMove.
        RunRecord record;
        QVERIFY(record.open(db));
        record.runStarted(QStringLiteral("old.csv"));
        record.runEnded(RunRecord::Finished);
        record.runStarted(QStringLiteral("new.csv"));
        record.entryStarted(0, {QStringLiteral("H"), QStringLiteral("S1")}, QStringLiteral("k"));
        record.entryEnded(0, RunRecord::Failed, QStringLiteral("EvErrChangerMove"));
        record.runEnded(RunRecord::Finished);
        QVERIFY(record.flush(10000));
    }
    const QString cfg = dir.filePath(QStringLiteral("config.cfg"));
    QFile f(cfg);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The configuration only names the file of the record, in quotes.
    f.write("HISTORY_DB \"" + db.toUtf8() + "\"\n");
    f.close();

    // --last 1 with JSON gives an array with only the newest run, new.csv, and the reason its
    // entry failed.
    Run r = pravix({QStringLiteral("-e"), QStringLiteral("-c"), cfg, QStringLiteral("--history"),
                    QStringLiteral("--last"), QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")});
    QCOMPARE(r.code, 0);
    const QJsonArray runs = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().toObject().value(QStringLiteral("schedule")).toString(), QStringLiteral("new.csv"));
    QCOMPARE(runs.first().toObject().value(QStringLiteral("failed")).toArray().first().toObject()
                 .value(QStringLiteral("reason")).toString(),
             QStringLiteral("EvErrChangerMove"));

    r = pravix({QStringLiteral("-e"), QStringLiteral("-c"), cfg, QStringLiteral("--history")});
    QCOMPARE(r.code, 0);
    // Runs are counted in the text as each "Run " after a newline, plus one if the output starts
    // with it; without --last both runs are listed.
    QCOMPARE(r.out.count(QLatin1String("\nRun ")) + r.out.startsWith(QLatin1String("Run ")), 2);
    // Entry index 0 is shown as entry 1, with its sample S1.
    QVERIFY2(r.out.contains(QLatin1String("    entry 1 (S1) failed: EvErrChangerMove")), qPrintable(r.out));

    // --last 0 is refused with code 2, and so is --last outside --history.
    r = pravix({QStringLiteral("-e"), QStringLiteral("-c"), cfg, QStringLiteral("--history"), QStringLiteral("--last"),
                QStringLiteral("0")});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QLatin1String("--last needs")), qPrintable(r.err));
    r = pravix(base + QStringList{"--plan", "examples/schedule.csv", "--last", "2"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QLatin1String("--last goes with --history only")), qPrintable(r.err));
}

// The member functions defined below are declared as slots of tst_Cli above, so the main function
// made here runs them too.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"

namespace {

// A schedule of 40 entries; nightArgs start the plan at 18:00 at UTC+09:00 with the operator
// leaving at 23:00.
const QString nightFile = QStringLiteral("tests/plan/fixtures/night-40.csv");
const QStringList nightArgs = {"--start", "2026-03-10T18:00:00+09:00", "--leave", "23:00"};

} // namespace

// The night as typed: the first prompt after the operator leaves is named,
// and the end includes the wait until 08:30 the next day.
void tst_Cli::planNight()
{
    // The wait line names when the wait begins, the entry, the element of its K gases, and the
    // set-up changes after 23:00, at least 3 here.
    const Run r = pravix(base + QStringList{"--plan", nightFile} + nightArgs);
    QCOMPARE(r.code, 0);
    static const QRegularExpression wait(
            "^The run waits from (\\d\\d:\\d\\d) until someone comes: entry (\\d+) needs the (\\w+) K gases "
            "\\((\\d+) set-up changes after 23:00\\)$",
            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = wait.match(r.out);
    QVERIFY2(m.hasMatch(), qPrintable(r.out));
    QVERIFY(m.captured(4).toInt() >= 3);
    // The waiting entry starts where it waits and ends after 08:30.
    static const QRegularExpression row(QStringLiteral("^%1 +2026-03-1(\\d) (\\d\\d:\\d\\d):\\d\\d  2026-03-11 (\\d\\d:\\d\\d)")
                                                .arg(m.captured(2)),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch e = row.match(r.out);
    QVERIFY2(e.hasMatch(), qPrintable(r.out));
    QCOMPARE(e.captured(2), m.captured(1));
    QVERIFY2(e.captured(3) >= QLatin1String("08:30"), qPrintable(e.captured(0)));
    // The plan ends on 2026-03-11 between 10:00:00 and 19:59:59.
    QVERIFY(r.out.contains(QRegularExpression("^End +2026-03-11 1\\d:\\d\\d:\\d\\d$",
                                              QRegularExpression::MultilineOption)));

    // Without a leave time nothing is said of the night.
    const Run plain = pravix(base + QStringList{"--plan", nightFile, "--start", "2026-03-10T18:00:00+09:00"});
    QCOMPARE(plain.code, 0);
    QVERIFY(!plain.out.contains("waits from"));
    QVERIFY(!plain.out.contains("Operator leaves"));
}

// The suggested order: the entries with their own numbers in the new order,
// the runs kept together, both orders' figures, and the schedule written in
// that order line by line as it was.
void tst_Cli::planOptimize()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("night-suggested.csv");
    // --pin 3-6,10 must keep entries 3 to 6 together in their order, as checked below, and --write
    // saves the suggested schedule.
    const Run r = pravix(base + QStringList{"--plan", nightFile, "--optimize", "--pin", "3-6,10", "--format", "json",
                                            "--write", out}
                         + nightArgs);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QList<int> numbers;
    for (const QJsonValue &v : root.value("entries").toArray())
        numbers << v.toObject().value("entry").toInt();
    QCOMPARE(numbers.size(), 40);
    // Sorting the 40 entry numbers must give 1 to 40, so the new order loses and repeats no entry.
    QList<int> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 40; ++i)
        QCOMPARE(sorted.at(i), i + 1);
    const qsizetype at = numbers.indexOf(3);
    QCOMPARE(numbers.mid(at, 4), QList<int>({3, 4, 5, 6}));

    // night lists two orders, typed first and suggested second; the suggested order has no prompts
    // after leaving, no wait, fewer prompts, and the same end and order as the plan itself.
    const QJsonObject night = root.value("night").toObject();
    QCOMPARE(night.value("leave").toString(), QStringLiteral("23:00"));
    QCOMPARE(night.value("returns").toString(), QStringLiteral("08:30"));
    const QJsonArray orders = night.value("orders").toArray();
    QCOMPARE(orders.size(), 2);
    const QJsonObject typed = orders.at(0).toObject();
    const QJsonObject suggested = orders.at(1).toObject();
    QCOMPARE(typed.value("name").toString(), QStringLiteral("typed"));
    QVERIFY(typed.value("promptsAfterLeave").toInt() >= 3);
    QVERIFY(typed.value("waitSeconds").toDouble() > 0);
    QVERIFY(!typed.value("firstWait").toString().isEmpty());
    QCOMPARE(suggested.value("promptsAfterLeave").toInt(), 0);
    QCOMPARE(suggested.value("waitSeconds").toDouble(), 0.0);
    QVERIFY(suggested.value("prompts").toInt() < typed.value("prompts").toInt());
    QCOMPARE(suggested.value("end").toString(), root.value("end").toString());
    QList<int> listed;
    for (const QJsonValue &v : suggested.value("entries").toArray())
        listed << v.toInt();
    QCOMPARE(listed, numbers);

    // The written schedule: the same lines, the entries in the new order.
    QFile in(QStringLiteral(PRAVIX_SOURCE_DIR "/") + nightFile);
    QFile written(out);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> original = in.readAll().split('\n');
    const QList<QByteArray> lines = written.readAll().split('\n');
    QCOMPARE(lines.size(), original.size());
    QCOMPARE(lines.mid(0, 2), original.mid(0, 2));   // the comments stay on top
    // Index 2 + i of the written file holds the original line of the i-th entry number: if entry 5
    // comes first, written index 2 equals original index 6.
    for (int i = 0; i < 40; ++i)
        QCOMPARE(lines.at(2 + i), original.at(2 + numbers.at(i) - 1));

    // The text lists both orders side by side.
    const Run text = pravix(base + QStringList{"--plan", nightFile, "--optimize"} + nightArgs);
    QCOMPARE(text.code, 0);
    // The text shows the prompts after leaving for both orders: a positive count, then 0.
    QVERIFY(text.out.contains(QRegularExpression("^Prompts after leaving +[1-9]\\d* +0$",
                                                 QRegularExpression::MultilineOption)));
    QVERIFY(text.out.contains("Suggested order: "));
}

// The rehearsal proves it: the prompts the run really met after 23:00, in
// simulated time, for the order given and for the suggested one.
void tst_Cli::rehearseNight()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    // The order given and the suggested one are both rehearsed in one call, so the timeout is
    // raised to 240 s and "result: finished" must appear twice.
    const Run r = pravix(base + QStringList{"--rehearse", nightFile} + nightArgs, {}, 240000);
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    static const QRegularExpression count(
            "^Prompts met after 23:00 \\(simulated time\\): (\\d+) in the order given, (\\d+) in the suggested order$",
            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = count.match(r.out);
    QVERIFY2(m.hasMatch(), qPrintable(r.out.right(2000)));
    // The order given meets at least 3 prompts after 23:00 in simulated time, while the suggested
    // order meets none.
    QVERIFY(m.captured(1).toInt() >= 3);
    QCOMPARE(m.captured(2).toInt(), 0);
    QCOMPARE(r.out.count("  result: finished\n"), 2);
}
