#include "exampletranscript.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

using Env = QMap<QString, QString>;

// The pravix program as a user runs it over ssh: no display, no platform
// chosen, in the source tree (the example's block files are relative to it).
Run pravix(const QStringList &args, const Env &env = {}, int timeoutMs = 60000)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(QStringLiteral(PRAVIX_SOURCE_DIR));
    p.start(QStringLiteral(PRAVIX_APP_BINARY), args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

const QStringList base = {QStringLiteral("-e"), QStringLiteral("-c"), QStringLiteral("examples/config.cfg")};

// The lines of a rehearsal's transcript section.
QStringList transcriptOf(const QString &out)
{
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
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const Run english = pravix({QStringLiteral("-e"), QStringLiteral("--help")});
    QCOMPARE(english.code, 0);
    QVERIFY2(english.out.startsWith(QStringLiteral("Usage:")), qPrintable(english.out.left(40)));
}

void tst_Cli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    QTest::addRow("no file") << QStringList{"--check"} << "--check needs a schedule file";
    QTest::addRow("two tools") << QStringList{"--check", "a.csv", "--plan", "a.csv"} << "cannot be used together";
    QTest::addRow("unknown option") << QStringList{"--plan", "examples/schedule.csv", "--formt", "csv"}
                                    << "unknown option --formt";
    QTest::addRow("bad format") << QStringList{"--plan", "examples/schedule.csv", "--format", "xml"}
                                << "--format is text, csv or json";
    QTest::addRow("entry 0") << QStringList{"--plan", "examples/schedule.csv", "--from", "0"} << "--from needs";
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
    QTest::addRow("stray argument") << QStringList{"--check", "examples/schedule.csv", "other.csv"}
                                    << "unexpected argument [other.csv]";
}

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
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");   // stdout, exactly

    QTest::addRow("example") << "examples/schedule.csv" << 0
                             << QStringList{"6 entries checked: 0 errors, 0 warnings"};
    QTest::addRow("written by hand, CR LF") << "tests/cli/fixtures/crlf.csv" << 0
                                            << QStringList{"2 entries checked: 0 errors, 0 warnings"};
    QTest::addRow("warning only") << "tests/cli/fixtures/warning.csv" << 0
                                  << QStringList{"1: Warning: No measuring time is given: every block is measured for 1 s.",
                                                 "1 entry checked: 0 errors, 1 warning"};
    QTest::addRow("empty holder") << "tests/cli/fixtures/emptyholder.csv" << 1
                                  << QStringList{"2: Error: The holder position is empty: the sample changer is sent "
                                                 "an empty position.",
                                                 "2 entries checked: 1 error, 0 warnings"};
    QTest::addRow("empty file") << "tests/cli/fixtures/empty.csv" << 0
                                << QStringList{"0 entries checked: 0 errors, 0 warnings"};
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
    QStringList got = r.out.split(QLatin1Char('\n'));
    QCOMPARE(got.takeLast(), QString());
    QCOMPARE(got, lines);
    if (code == 2)
        QVERIFY2(r.err.contains(QStringLiteral("cannot read the schedule [%1]").arg(file)), qPrintable(r.err));
}

void tst_Cli::planText()
{
    const Run r = pravix(base + QStringList{"--plan", "tests/cli/fixtures/crlf.csv", "--start", "2024-05-01T09:00:00+09:00"});
    QCOMPARE(r.code, 0);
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
    const Run r = pravix(base + QStringList{"--plan", "examples/schedule.csv", "--from", "5", "--format", "csv",
                                            "--start", "2024-05-01T23:50:00+09:00"});
    QCOMPARE(r.code, 0);
    QStringList rows = r.out.split(QLatin1Char('\n'));
    QCOMPARE(rows.takeLast(), QString());
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0), QStringLiteral("entry,sample,holder,edge,scan,start,end,seconds,prompt_s,move_s,dark_s,"
                                        "scan_s,overhead_s,prompts,moves,halt"));
    // Entry 5 compares with entry 4 (gases and mirror change); the run
    // crosses midnight at its own offset.
    QCOMPARE(rows.at(1).section(QLatin1Char(','), 0, 6),
             QStringLiteral("5,S005,5,Cu-K,Quick,2024-05-01T23:50:00+09:00,2024-05-01T23:59:10+09:00"));
    QCOMPARE(rows.at(1).section(QLatin1Char(','), 13),
             QStringLiteral("ChangeICGases ChangeHOCMMode,SetCurrentEnergy 8.6789; MoveSHolderTo 5,"));
    QVERIFY2(rows.at(2).startsWith(QLatin1String("6,S006,6,Ni-K,Step,2024-05-01T23:59:10+09:00,2024-05-02T")),
             qPrintable(rows.at(2)));
    const QStringList total = rows.at(3).split(QLatin1Char(','));
    QCOMPARE(total.size(), 16);
    QCOMPARE(total.at(0), QStringLiteral("total"));
    QCOMPARE(total.at(6), rows.at(2).section(QLatin1Char(','), 6, 6));
    const double sum = rows.at(1).section(QLatin1Char(','), 7, 7).toDouble()
            + rows.at(2).section(QLatin1Char(','), 7, 7).toDouble();
    QVERIFY2(qAbs(total.at(7).toDouble() - sum) < 0.11, qPrintable(rows.at(3)));
    QCOMPARE(total.at(13), QStringLiteral("3"));
}

void tst_Cli::planJson()
{
    const Run r = pravix(base + QStringList{"--plan", "examples/schedule.csv", "--format", "json", "--start",
                                            "2024-05-01T09:00:00Z"});
    QCOMPARE(r.code, 0);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root.value("file").toString(), QStringLiteral("examples/schedule.csv"));
    QCOMPARE(root.value("from").toInt(), 1);
    QCOMPARE(root.value("start").toString(), QStringLiteral("2024-05-01T09:00:00Z"));
    QCOMPARE(root.value("prompts").toInt(), 10);
    QVERIFY(root.value("haltEntry").isNull());
    const QJsonArray entries = root.value("entries").toArray();
    QCOMPARE(entries.size(), 6);
    double total = 0;
    for (const QJsonValue &v : entries)
        total += v.toObject().value("seconds").toDouble();
    QVERIFY(qAbs(total - root.value("totalSeconds").toDouble()) < 1e-6);
    QCOMPARE(entries.last().toObject().value("end").toString(), root.value("end").toString());

    const QJsonObject first = entries.first().toObject();
    QCOMPARE(first.value("edge").toString(), QStringLiteral("Cu-K"));
    QCOMPARE(first.value("moves").toArray(), QJsonArray({"SetCurrentEnergy 8.6789", "MoveSHolderTo 1"}));
    const QJsonArray prompts = first.value("prompts").toArray();
    QCOMPARE(prompts.size(), 3);
    QCOMPARE(prompts.at(1).toObject().value("kind").toString(), QStringLiteral("ChangeHOCMMode"));
    QVERIFY(prompts.at(0).toObject().value("text").toString().contains("from Cu-K to Cu-K"));
    const QJsonObject d = first.value("durations").toObject();
    QCOMPARE(d.value("prompts").toDouble() + d.value("moves").toDouble() + d.value("dark").toDouble()
                     + d.value("scan").toDouble() + d.value("overhead").toDouble(),
             first.value("seconds").toDouble());
}

void tst_Cli::rehearseExample()
{
    if (!helpersBuilt())
        QSKIP("stars-server or sim-target is not built");
    const Run r = pravix(base + QStringList{"--rehearse", "examples/schedule.csv"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QCOMPARE(transcriptOf(r.out), exampleScheduleTranscript());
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
    QVERIFY2(r.code == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains("The run stopped with an error at entry 2: EvErrChangerMove: "), qPrintable(r.out));
    QCOMPARE(transcriptOf(r.out).mid(17), QStringList({"SelectAtom 29", "SelectEdge 0", "MoveSHolderTo"}));
    QVERIFY(r.out.contains("  entries run: 2 of 2 checked\n"));
    QVERIFY(r.out.contains("  result: stopped with an error\n"));
}

void tst_Cli::rehearseHelpersFail_data()
{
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
    const Run r = pravix(base + QStringList{"--rehearse", "examples/schedule.csv"}, env);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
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
        f.write("#!/bin/sh\nout=\"$1\"\nshift\nprintf '%s|' \"$@\" >> \"$out\"\necho >> \"$out\"\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString cfg = dir.filePath("notify.cfg");
    {
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("INCLUDE examples/config.cfg\nNOTIFY_CMD \"%1\" \"%2\"\n").arg(script, log).toUtf8());
    }
    const Run r = pravix({"-e", "-c", cfg, "--rehearse", "tests/cli/fixtures/emptyholder.csv"});
    QVERIFY2(r.code == 1, qPrintable(r.out + r.err));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
        s.write("#!/bin/sh\nexit 3\n");
    }
    const Run failing = pravix({"-e", "-c", cfg, "--rehearse", "examples/schedule.csv"});
    QVERIFY2(failing.code == 0, qPrintable(failing.out + failing.err));
    QVERIFY2(failing.out.contains(QStringLiteral("Notification command [%1] for RunFinished failed with exit code 3.")
                                          .arg(script)),
             qPrintable(failing.out));
    QCOMPARE(transcriptOf(failing.out), exampleScheduleTranscript());
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
