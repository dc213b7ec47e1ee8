/*
 * Runs a Rehearsal inside the test process against the built stars-server and sim-target, and
 * watches it from a second node, Watcher, which is logged in over a plain TCP socket. Each test
 * hooks beforeRun so the watcher joins and asks its questions after the server is up and before
 * the entries run. The checks come after run() returns, and QTRY_ waits for lines still on their
 * way. Covered are the events and the GetRunState answer with publishing on and off, a start
 * fault, stop requests from an allowed and an unlisted node, and a beam dump or target restart
 * staged by the rehearsal.
 */
#include "config.h"
#include "csv.h"
#include "examplesetup.h"
#include "optiontables.h"
#include "rehearsal.h"
#include "xraydb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Another node on the rehearsal's server, as a monitoring client would be:
// it logs in with a key of its own, asks for our node's events and records
// what it receives. A plain socket: our own client would answer the Help
// answer it receives as if it were asked.
class Watcher : public QObject
{
public:
    // Logging in happens in the constructor's readyRead handler; join only opens the connection
    // and waits.
    QTcpSocket socket;
    // Set once the line after the challenge starts with "System>Watcher Ok:". Until then every
    // line is used up by the login.
    bool loggedIn = false;
    // Message and parameters joined and with whitespace simplified, so they compare exactly with
    // strings such as "EntryStarted 1 2".
    QStringList events;                 // "Name params", from our node only
    // Each answer's parameter text, in arrival order. ask counts the entries before sending to
    // tell a new answer from an old one.
    QMap<QString, QStringList> answers; // by command
    // Ask GetRunState (or commandOn) when this event arrives (once).
    QString askOn;
    // When set, sent in place of GetRunState the moment askOn matches. askOn is cleared then, so
    // the command goes out only once.
    QString commandOn;

    // Only whole lines are handled. The first line is the server's challenge: its value modulo 2
    // picks which key goes back, so a challenge of 17 sends "Watcher watcher-key-1", and text that
    // is not a number reads as 0 and sends key 0. Lines that do not parse as AMsg are dropped.
    Watcher()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            while (socket.canReadLine()) {
                const QString line = QString::fromUtf8(socket.readLine()).trimmed();
                if (!challenged) {
                    challenged = true;
                    const QStringList keys = {QStringLiteral("watcher-key-0"), QStringLiteral("watcher-key-1")};
                    send(QStringLiteral("Watcher ") + keys.at(int(line.toUInt() % 2)));
                    continue;
                }
                if (!loggedIn) {
                    loggedIn = line.startsWith(QLatin1String("System>Watcher Ok:"));
                    continue;
                }
                AMsg m;
                if (!m.parse(line))
                    continue;
                if (m.type == Ans) {
                    answers[m.msg] << m.paramText.trimmed();
                } else if (m.type == Event && m.from == QLatin1String("Orvex")) {
                    const QString e = (m.msg + m.paramText).simplified();
                    events << e;
                    if (!askOn.isEmpty() && e == askOn) {
                        askOn.clear();
                        send(QStringLiteral("Watcher>Orvex ")
                             + (commandOn.isEmpty() ? QStringLiteral("GetRunState") : commandOn));
                    }
                }
            }
        });
    }

    // Every line to the server ends with a newline and is encoded as UTF-8.
    void send(const QString &line) { socket.write(line.toUtf8() + '\n'); }

    // Logs in to the rehearsal's server and asks for our node's events.
    bool join(Rehearsal &r)
    {
        // The key file is written into the rehearsal's key directory before connecting, with both
        // keys, so either one the challenge picks can be checked. Each wait below gives up after
        // 10 s, and any failure returns false, which the tests check through joined.
        QFile f(QDir(r.keyDir()).filePath(QStringLiteral("Watcher.key")));
        if (!f.open(QIODevice::WriteOnly) || f.write("watcher-key-0\nwatcher-key-1\n") <= 0)
            return false;
        f.close();
        socket.connectToHost(QStringLiteral("127.0.0.1"), r.serverPort());
        if (!QTest::qWaitFor([this] { return loggedIn; }, 10000))
            return false;
        send(QStringLiteral("Watcher>System flgon Orvex"));
        return QTest::qWaitFor([this] { return !answers.value(QStringLiteral("flgon")).isEmpty(); }, 10000)
                && answers.value(QStringLiteral("flgon")).first() == QLatin1String("Ok:");
    }

    // Sends a command to our node and waits for its answer.
    QString ask(const QString &cmd)
    {
        QString name;
        takeItem(cmd, name);
        // Answers already stored under this name are counted before sending, so an earlier answer
        // to the same command is not taken for this one.
        const qsizetype before = answers.value(name).size();
        send(QStringLiteral("Watcher>Orvex ") + cmd);
        if (!QTest::qWaitFor([&] { return answers.value(name).size() > before; }, 10000))
            return QStringLiteral("(no answer)");
        return answers.value(name).last();
    }

    // The run's events, without the server's reports of our node's comings and goings.
    QStringList runEvents() const
    {
        QStringList out;
        for (const QString &e : events) {
            if (!e.startsWith(QLatin1String("Connected")) && !e.startsWith(QLatin1String("Disconnected")))
                out << e;
        }
        return out;
    }

private:
    // The first line after connecting is always taken as the challenge.
    bool challenged = false;
};

// The Help answer of our node when it does not publish run state. With publishing on, watchedRun
// expects " GetRunState" appended after it.
const QString builtInHelp = QStringLiteral(
        "Commands : Hello Help IsBusy Connected Disconnected EvChangerMoving EvMovingCurTh EvEndDarkMeas "
        "EvStartMeas EvEndMeas EvStartQMeas EvEndQMeas EvErrStartXAFSMeas EvErrRemote EvErrChangerMove RemoteOn "
        "listnodes GetBlockNum");

} // namespace

// The rehearsal in-process, watched from an independent node on its server:
// the run-state events and the GetRunState answer, published only when asked.
class tst_Rehearsal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void watchedRun();
    void watchedRunStopsWithError();
    void nothingPublishedUnlessAsked();
    void remoteStopAfterEntry();
    void remoteStopFromAnUnknownNode();
    void rehearsedFaults_data();
    void rehearsedFaults();

private:
    // Clears out, so each test sees only its own rehearsal's output.
    std::unique_ptr<Rehearsal> make(bool publish, const QStringList &simArgs = {}, double timeScale = 0);

    QList<ScheduleEntry> entries;
    QString out;
    // Declared after out, so out already exists when stream is set to write into it.
    QTextStream stream{&out};
};

// The whole test case is skipped if either program is missing. watch.csv holds two entries, which
// is the count in "RunStarted 2" and "EntryStarted 1 2".
void tst_Rehearsal::initTestCase()
{
    if (!QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server"))
        || !QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target")))
        QSKIP("stars-server or sim-target is not built");
    QVERIFY(loadExampleSetup());
    entries = fixtureEntries(QStringLiteral("tests/cli/fixtures/watch.csv"));
    QCOMPARE(entries.size(), 2);
}

std::unique_ptr<Rehearsal> tst_Rehearsal::make(bool publish, const QStringList &simArgs, double timeScale)
{
    Rehearsal::Options o = Rehearsal::optionsFromConfig();
    o.serverProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
    o.simProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target");
    o.publishRunState = publish;
    o.simArgs = simArgs;
    o.timeScale = timeScale;
    out.clear();
    return std::make_unique<Rehearsal>(o, stream);
}

void tst_Rehearsal::watchedRun()
{
    // Long enough for a question asked at the first entry's start to be
    // answered while it runs (about a second of simulated scanning).
    auto r = make(true, {}, 0.01);
    QVERIFY2(r->open(), qPrintable(r->error()));
    Watcher w;
    QString idle;
    QString help;
    QString helpOfIt;
    bool joined = false;
    r->beforeRun = [&] {
        joined = w.join(*r);
        // Asked while idle, before any entry starts. askOn then arms one GetRunState question for
        // the moment entry 1 starts.
        idle = w.ask(QStringLiteral("GetRunState"));
        help = w.ask(QStringLiteral("Help"));
        helpOfIt = w.ask(QStringLiteral("Help GetRunState"));
        w.askOn = QStringLiteral("EntryStarted 1 2");
    };
    QCOMPARE(r->run(entries, QStringLiteral("watch.csv")), int(Rehearsal::Finished));
    QVERIFY(joined);
    QCOMPARE(idle, QStringLiteral("idle entry=0 count=0 prompts=0 end=- stage=Not In Exec"));
    QCOMPARE(help, builtInHelp + QStringLiteral(" GetRunState"));
    QCOMPARE(helpOfIt, QStringLiteral(": Answer the run state: state, entry, count, prompts, end, stage"));

    // Our node has closed; the server's lines to the watcher may still be on their way.
    QTRY_VERIFY(w.runEvents().contains(QStringLiteral("RunFinished ok")));
    const QStringList events = w.runEvents();
    // RunStarted followed by the six events below.
    QCOMPARE(events.size(), 7);
    QVERIFY2(QRegularExpression(QStringLiteral("^RunStarted 2 \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"))
                     .match(events.first())
                     .hasMatch(),
             qPrintable(events.first()));
    QCOMPARE(events.mid(1), QStringList({"EntryStarted 1 2", "PromptWaiting 1 ChangeICGases",
                                         "PromptWaiting 1 ChangeHOCMMode", "PromptWaiting 1 ChangeMonoMode",
                                         "EntryStarted 2 2", "RunFinished ok"}));

    // mid(1) drops the idle answer from beforeRun. The one left is the answer to the question
    // armed by askOn.
    const QStringList during = w.answers.value(QStringLiteral("GetRunState")).mid(1);
    QCOMPARE(during.size(), 1);
    // The third word of "RunStarted 2 <time>", which the running answer must repeat as its end=
    // field.
    const QString end = events.first().section(QLatin1Char(' '), 2);
    // prompts may be anywhere from 0 to 3, depending on when the answer is made relative to entry
    // 1's three prompts.
    QVERIFY2(QRegularExpression(QStringLiteral("^running entry=1 count=2 prompts=[0-3] end=%1 stage=\\S.*$")
                                        .arg(QRegularExpression::escape(end)))
                     .match(during.first())
                     .hasMatch(),
             qPrintable(during.first()));
    // After the run the publisher is back to Idle.
    QCOMPARE(r->publisher.state(), RunStatePublisher::State::Idle);
}

void tst_Rehearsal::watchedRunStopsWithError()
{
    // --fail-start 2 makes sim-target fail the start of entry 2. run() then returns
    // StoppedWithError instead of Finished.
    auto r = make(true, {QStringLiteral("--fail-start"), QStringLiteral("2")});
    QVERIFY2(r->open(), qPrintable(r->error()));
    Watcher w;
    bool joined = false;
    r->beforeRun = [&] { joined = w.join(*r); };
    QCOMPARE(r->run(entries, QStringLiteral("watch.csv")), int(Rehearsal::StoppedWithError));
    QVERIFY(joined);
    // Waits until the last event recorded is RunFinished, so the tail compared below is complete.
    QTRY_VERIFY(!w.runEvents().isEmpty() && w.runEvents().last().startsWith(QLatin1String("RunFinished")));
    const QStringList events = w.runEvents();
    QVERIFY2(events.size() >= 3, qPrintable(events.join(QLatin1Char('\n'))));
    QCOMPARE(events.mid(events.size() - 2),
             QStringList({"EntryStarted 2 2",
                          "RunFinished error EvErrStartXAFSMeas: Measurement could not be started (simulated fault)"}));
    // The publisher keeps the Error state after run() has returned.
    QCOMPARE(r->publisher.state(), RunStatePublisher::State::Error);
    QVERIFY2(out.contains("The run stopped with an error at entry 2: EvErrStartXAFSMeas: "), qPrintable(out));
}

void tst_Rehearsal::nothingPublishedUnlessAsked()
{
    // Publishing is off: GetRunState is unknown to our node, and Help lists only the built-in
    // commands.
    auto r = make(false);
    QVERIFY2(r->open(), qPrintable(r->error()));
    Watcher w;
    QString state;
    QString help;
    bool joined = false;
    r->beforeRun = [&] {
        joined = w.join(*r);
        state = w.ask(QStringLiteral("GetRunState"));
        help = w.ask(QStringLiteral("Help"));
    };
    QCOMPARE(r->run(entries, QStringLiteral("watch.csv")), int(Rehearsal::Finished));
    QVERIFY(joined);
    QCOMPARE(help, builtInHelp);
    QCOMPARE(state, QStringLiteral("Er: Unknown Command"));
    // The server reports our node's departure after any line we sent: once
    // that is here, nothing else is on its way.
    QTRY_VERIFY(w.events.contains(QStringLiteral("Disconnected")));
    QCOMPARE(w.runEvents(), QStringList());
    // The state is followed all the same, for the notifier.
    QCOMPARE(r->publisher.state(), RunStatePublisher::State::Idle);
    // The publisher ends at entry 2, the last one run.
    QCOMPARE(r->publisher.entry(), 2);
}

// A stop from a node of REMOTE_CONTROL_NODES: the run ends with the entry at
// work, "stopped", that entry whole; the record keeps the request's line.
void tst_Rehearsal::remoteStopAfterEntry()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    // Options are built here instead of through make, because the record file and the list of
    // nodes allowed to control the run are also needed.
    Rehearsal::Options o = Rehearsal::optionsFromConfig();
    o.serverProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
    o.simProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target");
    o.publishRunState = true;
    o.timeScale = 0.01;
    o.historyFile = db;
    o.remoteControlNodes = {QStringLiteral("Watcher")};
    out.clear();
    auto r = std::make_unique<Rehearsal>(o, stream);
    QVERIFY2(r->open(), qPrintable(r->error()));
    Watcher w;
    bool joined = false;
    r->beforeRun = [&] {
        joined = w.join(*r);
        w.askOn = QStringLiteral("EntryStarted 1 2");
        // Sent by the watcher as soon as entry 1 starts.
        w.commandOn = QStringLiteral("RemoteStopAfterEntry op1 192.0.2.7");
    };
    // A stop on request still counts as Finished for run(). The outcome shows only in the event,
    // the publisher state and the record.
    QCOMPARE(r->run(entries, QStringLiteral("watch.csv")), int(Rehearsal::Finished));
    QVERIFY(joined);
    QTRY_VERIFY(w.runEvents().contains(QStringLiteral("RunFinished stopped")));
    QCOMPARE(w.answers.value(QStringLiteral("RemoteStopAfterEntry")), QStringList{QStringLiteral("Ok:")});
    QVERIFY2(!w.runEvents().contains(QStringLiteral("EntryStarted 2 2")), qPrintable(w.runEvents().join('|')));
    QCOMPARE(r->publisher.state(), RunStatePublisher::State::Stopped);
    // The record is complete once the rehearsal has closed its session.
    r.reset();

    // One row in runs, exactly one row in entries at position 0 that is finished, and one
    // transcript line holding the request.
    QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("remote"));
    {
        sql.setDatabaseName(db);
        QVERIFY(sql.open());
        QSqlQuery q(sql);
        QVERIFY(q.exec(QStringLiteral("SELECT outcome FROM runs")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("stopped"));
        QVERIFY(q.exec(QStringLiteral("SELECT position, outcome FROM entries ORDER BY id")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(q.value(1).toString(), QStringLiteral("finished"));
        QVERIFY(!q.next());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM transcript WHERE line LIKE"
                                      " '%RemoteStopAfterEntry op1 192.0.2.7%'"))
                && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        sql.close();
    }
    // The handle is released before removeDatabase, so no copy of the "remote" connection is still
    // in use when it is removed.
    sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("remote"));
}

// Without REMOTE_CONTROL_NODES nobody stops the run from afar.
void tst_Rehearsal::remoteStopFromAnUnknownNode()
{
    // make does not add Watcher to the allowed nodes, so the RemoteStop sent at entry 1's start is
    // answered with a refusal, and entry 2 still runs.
    auto r = make(true, {}, 0.01);
    QVERIFY2(r->open(), qPrintable(r->error()));
    Watcher w;
    bool joined = false;
    r->beforeRun = [&] {
        joined = w.join(*r);
        w.askOn = QStringLiteral("EntryStarted 1 2");
        w.commandOn = QStringLiteral("RemoteStop op1 192.0.2.7");
    };
    QCOMPARE(r->run(entries, QStringLiteral("watch.csv")), int(Rehearsal::Finished));
    QVERIFY(joined);
    QTRY_VERIFY(w.runEvents().contains(QStringLiteral("RunFinished ok")));
    QCOMPARE(w.answers.value(QStringLiteral("RemoteStop")), QStringList{QStringLiteral("Er: Remote control refused")});
    QVERIFY(w.runEvents().contains(QStringLiteral("EntryStarted 2 2")));
}

void tst_Rehearsal::rehearsedFaults_data()
{
    // Times of the staged faults. In each row the other fault is -1, and the counts in says show
    // it did not happen.
    QTest::addColumn<double>("dumpAt");
    QTest::addColumn<double>("restartAt");
    QTest::addColumn<QString>("says");
    QTest::addRow("beam dump") << 30.0 << -1.0 << "beam losses: 1, restarts of the measurement program: 0";
    QTest::addRow("target restart") << -1.0 << 20.0 << "beam losses: 0, restarts of the measurement program: 1";
}

// The faults the rehearsal makes, at any point of the run: it finishes
// despite them and says what the policies did.
void tst_Rehearsal::rehearsedFaults()
{
    QFETCH(double, dumpAt);
    QFETCH(double, restartAt);
    QFETCH(QString, says);
    // Skipped per row when sim-ring has not been built.
    if (!QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-ring/sim-ring")))
        QSKIP("sim-ring is not built");
    Rehearsal::Options o = Rehearsal::optionsFromConfig();
    o.serverProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
    o.simProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target");
    o.ringProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-ring/sim-ring");
    o.timeScale = 0.02;
    o.beamDumpAt = dumpAt;
    // The beam stays down for 30 after a dump.
    o.beamDownFor = 30;
    o.targetRestartAt = restartAt;
    out.clear();
    Rehearsal r(o, stream);
    QVERIFY2(r.open(), qPrintable(r.error()));
    QCOMPARE(r.run(entries, QStringLiteral("watch.csv")), int(Rehearsal::Finished));
    QVERIFY2(out.contains(QLatin1String("What the policies did")), qPrintable(out));
    QVERIFY2(out.contains(says), qPrintable(out));
    // Both entries must have run and been checked despite the fault.
    QVERIFY2(out.contains(QLatin1String("entries run: 2 of 2 checked")), qPrintable(out));
    // The report must not say that any component is missing from the STARS server.
    QVERIFY2(!out.contains(QLatin1String("not on the STARS server")), qPrintable(out));
}

QTEST_MAIN(tst_Rehearsal)
#include "tst_rehearsal.moc"
