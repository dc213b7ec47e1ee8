#include "config.h"
#include "csv.h"
#include "examplesetup.h"
#include "optiontables.h"
#include "runsession.h"
#include "toolharness.h"
#include "xraydb.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// A command the executor may send while the beam is down: the moves.
bool isMove(const QString &cmd)
{
    for (const char *move : {"SelectAtom", "SelectEdge", "SetCurrentEnergy", "MoveSHolderTo"}) {
        if (cmd.startsWith(QLatin1String(move)))
            return true;
    }
    return false;
}

// The commands of each attempt at an entry, from head (its first command)
// to its Start, without RemoteOn and the state queries of a held retake.
QList<QStringList> attempts(const QStringList &sent, const QString &head)
{
    QList<QStringList> all;
    QStringList one;
    bool in = false;
    for (const QString &c : sent) {
        if (c == head) {
            in = true;
            one.clear();
        }
        if (!in || c == QLatin1String("RemoteOn") || c == QLatin1String("GetMeasState"))
            continue;
        one << c;
        if (c == QLatin1String("Start")) {
            all << one;
            in = false;
        }
    }
    return all;
}

// One session of ours against the real server, sim-target and (when asked)
// sim-ring on loopback, every prompt answered at once unless told not to.
struct Rig : QObject {
    harness::Server server;
    std::unique_ptr<harness::Sim> sim;
    QProcess ring;
    std::unique_ptr<RunSession> session;
    QTemporaryDir tmp;
    QElapsedTimer clock;
    bool answerPrompts = true;
    double scale = 0.02;        // sim-target's time scale
    double ringScale = -1;      // sim-ring's and the session's; -1: as sim-target
    double sessionScale() const { return ringScale < 0 ? scale : ringScale; }

    // What the session did, in order, with the clock's milliseconds.
    QStringList sent;              // commands to the target's remote channel
    QList<qint64> sentAt;
    QList<int> executing;
    QStringList retakes;           // "position/attempt/reason"
    qint64 retakeAt = -1;
    qint64 targetBackAt = -1;
    qint64 settledAt = -1;
    qint64 lostAt = -1;
    qint64 loggedInAt = -1;
    QList<bool> finished;
    QStringList absent;            // the ring node not on the server
    QList<bool> waitingForBeam;
    bool scanAtLoss = false;
    QStringList retakeDetails;
    int prompts = 0;
    QList<int> promptsAtRetake;    // prompts opened before each retake
    QStringList logLines;
    QStringList failed;
    QualitySettings quality;       // the data check; off unless set

    ~Rig() override
    {
        if (session)
            session->close();
        session.reset();
        if (ring.state() != QProcess::NotRunning) {
            ring.kill();
            ring.waitForFinished(5000);
        }
    }

    QString key(const QString &node) const { return server.keys.filePath(node + QStringLiteral(".key")); }

    bool startServer(quint16 port = 0)
    {
        return server.addKeys(QStringLiteral("Orvex"), "orvex-key\n")
                && server.addKeys(QStringLiteral("Zoltrec"), "zoltrec-key\n")
                && server.addKeys(QStringLiteral("Ring"), "ring-key\n") && server.start({}, port);
    }

    bool startSim(const QStringList &extra = {})
    {
        sim = std::make_unique<harness::Sim>();
        return sim->start(server.port, key(QStringLiteral("Zoltrec")),
                          QStringList{QStringLiteral("--time-scale"), QString::number(scale)} + extra);
    }

    bool startRing(const QStringList &extra)
    {
        ring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ring.start(harness::ringPath(), QStringList{QStringLiteral("--port"), QString::number(server.port),
                                                    QStringLiteral("--key"), key(QStringLiteral("Ring")),
                                                    QStringLiteral("--time-scale"), QString::number(sessionScale())}
                           + extra);
        QByteArray line;
        return ring.waitForStarted(5000)
                && harness::readLineFrom(ring, line, 10000, [this](int ms) { return ring.waitForReadyRead(ms); })
                && line == "ready";
    }

    // The session, logged in and with the target found.
    bool startSession(const NightPolicy &night, const QStringList &notifyCmd = {})
    {
        RunSession::Options o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = QString::number(server.port);
        o.keyFile = key(QStringLiteral("Orvex"));
        o.night = night;
        o.quality = quality;
        o.notifyCommand = notifyCmd;
        o.connectNow = true;
        clock.start();
        session = std::make_unique<RunSession>(o);
        session->setTimeScale(sessionScale());
        RunSession *s = session.get();
        connect(s->client(), &StarsClient::sendingAskToStars, this, [this](const QString &line) {
            const QString head = QStringLiteral("Orvex>Zoltrec.remote ");
            if (line.startsWith(head)) {
                sent << line.mid(head.size());
                sentAt << clock.elapsed();
            }
        });
        connect(s->client(), &StarsClient::starsIsReady, this, [this] { loggedInAt = clock.elapsed(); });
        connect(s->targetLink(), &TargetLink::targetFound, this, [this] { targetBackAt = clock.elapsed(); });
        connect(s, &RunSession::executing, this, [this](int p) { executing << p; });
        connect(s, &RunSession::finished, this, [this](bool ok) { finished << ok; });
        connect(s, &RunSession::retaking, this, [this](int p, int attempt, RetakeReason r, const QString &detail) {
            static const char *const names[] = {"error", "restart", "beam", "server", "poor", "busy"};
            retakes << QStringLiteral("%1/%2/%3").arg(p).arg(attempt).arg(QLatin1String(names[int(r)]));
            retakeDetails << detail;
            promptsAtRetake << prompts;
            retakeAt = clock.elapsed();
        });
        connect(s, &RunSession::log, this, [this](const QString &text) { logLines << text; });
        connect(s, &RunSession::entryFailed, this,
                [this](int p, const QString &reason) { failed << QStringLiteral("%1: %2").arg(p).arg(reason); });
        connect(s->beamWatch(), &BeamWatch::beamLost, this, [this] {
            lostAt = clock.elapsed();
            scanAtLoss = inScan();
        });
        connect(s->beamWatch(), &BeamWatch::nodeAbsent, this, [this](const QString &t) { absent << t; });
        connect(s, &RunSession::waitingForBeam, this, [this](bool on) { waitingForBeam << on; });
        connect(s->beamWatch(), &BeamWatch::beamSettled, this, [this] { settledAt = clock.elapsed(); });
        connect(s, &RunSession::newPrompt, this, [this](const QString &, PromptType type) {
            ++prompts;
            if (!answerPrompts) {
                session->setPromptsOpen(1);
                return;
            }
            session->setPromptsOpen(1);
            session->acknowledgePrompt(type);
            session->setPromptsOpen(0);
        });
        return QTest::qWaitFor([s] { return s->notReadyReason().isEmpty(); }, 15000);
    }

    // Kills the measurement program and waits until the server reported it gone.
    bool killSim()
    {
        QSignalSpy lost(session->targetLink(), &TargetLink::targetLost);
        sim->proc->kill();
        sim->proc->waitForFinished(5000);
        return lost.wait(10000) || !lost.isEmpty();
    }

    bool inScan() const { return !scanning.isEmpty() && scanning.last(); }
    QList<bool> scanning;

    void followScan()
    {
        connect(session.get(), &RunSession::flagChanged, this, [this](ExecFlag f, bool on) {
            if (f == ExecFlag::InXAFSMeas)
                scanning << on;
        });
    }
};

} // namespace

// The night's policies with real processes, on a simulated clock: the
// measurement program restarted, an entry failing, a beam dump and the
// STARS server restarted. Each run must finish by itself.
class tst_Night : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void targetRestartedMidScan();
    void failingEntryIsGivenUp();
    void beamDumpMidScan();
    void serverRestartedMidScan();
    void serverLostWhileScanGoesOn();
    void automaticRetakeKeepsSetup_data();
    void automaticRetakeKeepsSetup();
    void promptOverdueIsNotifiedAgain();

private:
    QList<ScheduleEntry> entries;
};

void tst_Night::initTestCase()
{
    for (const QString &p : {harness::serverPath(), harness::simPath(), harness::ringPath()}) {
        if (!QFileInfo::exists(p))
            QSKIP(qPrintable(p + QStringLiteral(" is not built")));
    }
    QVERIFY(loadExampleSetup());
    entries = fixtureEntries(QStringLiteral("tests/cli/fixtures/watch.csv"));
    QCOMPARE(entries.size(), 2);
}

void tst_Night::targetRestartedMidScan()
{
    Rig rig;
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim());
    NightPolicy night;
    night.retake.onTargetRestart = true;
    QVERIFY(rig.startSession(night));
    rig.followScan();
    const QList<RunSession::Id> ids = rig.session->loadEntries(entries);
    rig.session->start(ids, QStringLiteral("watch.csv"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.inScan(), 20000);
    QVERIFY(rig.killSim());
    const qsizetype before = rig.sent.size();
    QVERIFY(rig.startSim());
    QTRY_COMPARE_WITH_TIMEOUT(rig.retakes, QStringList({"0/1/restart"}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    QCOMPARE(rig.executing, QList<int>({0, 0, 1}));
    // RemoteOn comes first, then (the new program having said it is idle)
    // the entry from its beginning.
    QStringList after = rig.sent.mid(before);
    after.removeAll(QStringLiteral("GetMeasState"));
    QVERIFY2(after.size() > 2 && after.at(0) == QLatin1String("RemoteOn") && after.at(1).startsWith("SelectAtom"),
             qPrintable(after.join(QLatin1Char('\n'))));
    QCOMPARE(after.count(QStringLiteral("Start")), 2);
    qInfo("target back to retake: %lld ms", rig.retakeAt - rig.targetBackAt);
}

void tst_Night::failingEntryIsGivenUp()
{
    Rig rig;
    QVERIFY(rig.tmp.isValid());
    const QString notices = rig.tmp.filePath(QStringLiteral("notices"));
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim({QStringLiteral("--fail-start"), QStringLiteral("1,2")}));
    NightPolicy night;
    night.retake.onError = 1;
    night.retake.skipFailed = true;
    night.retake.delaySeconds = 0.1;
    QVERIFY(rig.startSession(night, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                     QStringLiteral("printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"$0\""), notices}));
    QSignalSpy failed(rig.session.get(), &RunSession::entryFailed);
    const QList<RunSession::Id> ids = rig.session->loadEntries(entries);
    rig.session->start(ids, QStringLiteral("watch.csv"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    QCOMPARE(rig.retakes, QStringList({"0/1/error"}));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 0);
    QVERIFY2(failed.at(0).at(1).toString().startsWith(QLatin1String("EvErrStartXAFSMeas")),
             qPrintable(failed.at(0).at(1).toString()));
    QCOMPARE(rig.executing, QList<int>({0, 0, 1}));
    QCOMPARE(rig.sent.count(QStringLiteral("Start")), 3);
    QVERIFY2(QRegularExpression(QStringLiteral("^Run finished at \\d\\d:\\d\\d: 1 measured, 1 failed \\(entries 1\\)$"))
                     .match(rig.session->runSummary())
                     .hasMatch(),
             qPrintable(rig.session->runSummary()));
    // The notices in order: the retake, the failure, the end with the summary.
    QTRY_COMPARE_WITH_TIMEOUT(rig.session->notifier()->busy(), 0, 20000);
    QFile f(notices);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList kinds;
    QString finishedText;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('|');
        if (parts.size() < 3 || parts.at(0) == "PromptWaiting")
            continue;
        kinds << QString::fromUtf8(parts.at(0) + ' ' + parts.at(1));
        if (parts.at(0) == "RunFinished")
            finishedText = QString::fromUtf8(parts.at(2));
    }
    QCOMPARE(kinds, QStringList({"Retake 1", "EntryFailed 1", "RunFinished 2"}));
    QCOMPARE(finishedText, rig.session->runSummary());
}

void tst_Night::beamDumpMidScan()
{
    Rig rig;
    // The scan (about 2 s) ends while the beam is down (60 simulated s,
    // 3 s): the retake waits for the settle time (4 s, 0.2 s).
    rig.ringScale = 0.05;
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim());
    NightPolicy night;
    night.beam.node = QStringLiteral("Ring");
    night.beam.minMa = 50;
    night.beam.settleSeconds = 4;
    QVERIFY(rig.startSession(night));
    rig.followScan();
    // The ring is not there yet: said once, and the beam counts as present.
    QTRY_COMPARE_WITH_TIMEOUT(rig.absent.size(), 1, 10000);
    const QList<RunSession::Id> ids = rig.session->loadEntries(entries);
    rig.session->start(ids, QStringLiteral("watch.csv"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.inScan(), 20000);
    const QDateTime endBefore = rig.session->runWatch()->runProgress().estimatedEnd(QDateTime());
    // The ring comes now and dumps its beam at once.
    QVERIFY(rig.startRing({QStringLiteral("--dump-at"), QStringLiteral("0"), QStringLiteral("--down-for"),
                           QStringLiteral("60")}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.lostAt >= 0, 10000);
    QVERIFY2(rig.scanAtLoss, "the scan ended before the beam went");
    QTRY_COMPARE_WITH_TIMEOUT(rig.retakes, QStringList({"0/1/beam"}), 30000);
    QVERIFY(rig.settledAt >= rig.lostAt);
    QVERIFY(rig.retakeAt >= rig.settledAt);
    QCOMPARE(rig.waitingForBeam, QList<bool>({true, false}));
    // Nothing but moves went out while the beam was down or settling.
    for (qsizetype i = 0; i < rig.sent.size(); ++i) {
        if (rig.sentAt.at(i) > rig.lostAt && rig.sentAt.at(i) < rig.settledAt)
            QVERIFY2(isMove(rig.sent.at(i)), qPrintable(rig.sent.at(i)));
    }
    // The plan's end moved by the time lost, exactly.
    const RunProgress &progress = rig.session->runWatch()->runProgress();
    QVERIFY(progress.lostSeconds() > 0);
    QCOMPARE(endBefore.msecsTo(progress.estimatedEnd(QDateTime())), qint64(std::llround(progress.lostSeconds() * 1000)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    QCOMPARE(rig.executing, QList<int>({0, 0, 1}));
    QCOMPARE(rig.absent.size(), 1);
    qInfo("beam settled to retake: %lld ms", rig.retakeAt - rig.settledAt);
}

void tst_Night::serverRestartedMidScan()
{
    Rig rig;
    // The scan cut off by the loss ends (unheard) before the first attempt
    // to log in again, 2 s after the loss: the program answers that it is
    // idle, and the retake follows at once.
    rig.scale = 0.01;
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim());
    NightPolicy night;
    night.retake.onTargetRestart = true;
    night.reconnectSeconds = 2;
    QVERIFY(rig.startSession(night));
    rig.followScan();
    QStringList lines;
    connect(rig.session.get(), &RunSession::statusMessage, &rig, [&lines](const QString &t) { lines << t; });
    const QList<RunSession::Id> ids = rig.session->loadEntries(entries);
    rig.session->start(ids, QStringLiteral("watch.csv"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.inScan(), 20000);
    const quint16 port = rig.server.port;
    QSignalSpy lost(rig.session->client(), &StarsClient::starsIsNotReady);
    rig.server.proc->kill();
    rig.server.proc->waitForFinished(5000);
    QVERIFY(lost.wait(10000) || !lost.isEmpty());
    QVERIFY(rig.server.start({}, port));
    const qint64 restarted = rig.clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(rig.loggedInAt > restarted, 10000);
    QVERIFY2(rig.loggedInAt - restarted < 5000, qPrintable(QString::number(rig.loggedInAt - restarted)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.retakes, QStringList({"0/1/server"}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    QCOMPARE(rig.executing, QList<int>({0, 0, 1}));
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &l) {
                             return QRegularExpression(QStringLiteral("^STARS server lost at \\d\\d:\\d\\d; back after \\d+ s$"))
                                     .match(l)
                                     .hasMatch();
                         }),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The measurement program did not restart: nothing says so.
    for (const QString &l : std::as_const(lines))
        QVERIFY2(!l.contains(QLatin1String("measurement program restarted")), qPrintable(l));
    qInfo("server back to logged in: %lld ms", rig.loggedInAt - restarted);
}

void tst_Night::serverLostWhileScanGoesOn()
{
    Rig rig;
    QVERIFY(rig.tmp.isValid());
    const QString transcript = rig.tmp.filePath(QStringLiteral("transcript"));
    // Scans of 25 simulated seconds (7.5 s): the server is killed as one
    // begins and is back, with both nodes logged in again, long before it ends.
    rig.scale = 0.3;
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim({QStringLiteral("--transcript"), transcript}));
    NightPolicy night;
    night.retake.onTargetRestart = true;
    night.retake.onError = 1;
    night.retake.skipFailed = true;
    night.retake.delaySeconds = 0.1;
    night.reconnectSeconds = 1;
    QVERIFY(rig.startSession(night));
    rig.followScan();
    QStringList lines;
    connect(rig.session.get(), &RunSession::statusMessage, &rig, [&lines](const QString &t) { lines << t; });
    const QList<RunSession::Id> ids = rig.session->loadEntries(entries);
    rig.session->start(ids, QStringLiteral("watch.csv"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.inScan(), 20000);
    const quint16 port = rig.server.port;
    QSignalSpy lost(rig.session->client(), &StarsClient::starsIsNotReady);
    rig.server.proc->kill();
    rig.server.proc->waitForFinished(5000);
    QVERIFY(lost.wait(10000) || !lost.isEmpty());
    QVERIFY(rig.server.start({}, port));
    QTRY_COMPARE_WITH_TIMEOUT(rig.retakes, QStringList({"0/1/server"}), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 60000);
    QCOMPARE(rig.failed, QStringList());
    QCOMPARE(rig.executing, QList<int>({0, 0, 1}));

    // What the measurement program heard: between the cut-off scan's Start
    // and its end event, only RemoteOn and the state query, answered busy.
    QFile f(transcript);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> heard = f.readAll().split('\n');
    const qsizetype start = heard.indexOf("R Orvex>Zoltrec.remote Start");
    QVERIFY(start >= 0);
    qsizetype end = start + 1;
    while (end < heard.size() && !heard.at(end).startsWith("S Zoltrec>System _EvEnd"))
        ++end;
    QVERIFY2(end < heard.size(), "the end of the cut-off scan was not heard after the reconnection");
    int queries = 0;
    bool busyAnswer = false;
    for (qsizetype i = start + 1; i < end; ++i) {
        const QByteArray &l = heard.at(i);
        if (l.startsWith("R ")) {
            QVERIFY2(l == "R Orvex>Zoltrec.remote RemoteOn" || l == "R Orvex>Zoltrec.remote GetMeasState", l.constData());
            queries += l.endsWith("GetMeasState") ? 1 : 0;
        }
        busyAnswer = busyAnswer || l == "S Zoltrec.remote>Orvex @GetMeasState busy scan";
    }
    QVERIFY2(queries > 0 && busyAnswer, "the session was not back while the scan still ran");
    // The retake followed the end: the entry once more, then the next one.
    int starts = 0;
    for (const QByteArray &l : heard) {
        QVERIFY2(!l.contains("already running"), l.constData());
        starts += l == "R Orvex>Zoltrec.remote Start" ? 1 : 0;
    }
    QCOMPARE(starts, 3);
    // The message line said why the retake waited.
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &l) { return l.contains(QLatin1String("nothing is sent to the measurement program")); }),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_Night::automaticRetakeKeepsSetup_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addRow("error under RETAKE_ON_ERROR") << "error";
    QTest::addRow("measurement program restarted") << "restart";
    QTest::addRow("beam dump") << "beam";
    QTest::addRow("bad data under RETAKE_POOR") << "poor";
}

void tst_Night::automaticRetakeKeepsSetup()
{
    QFETCH(QString, cause);
    Rig rig;
    QVERIFY(rig.tmp.isValid());
    // The second entry changes the edge (Cu K to Zn K): its set-up asks the
    // operator, who is there for the first attempt only.
    QList<ScheduleEntry> list = entries;
    list[1].targetElm = QStringLiteral("Zn");
    QStringList simArgs;
    NightPolicy night;
    if (cause == QLatin1String("error")) {
        simArgs << QStringLiteral("--fail-start") << QStringLiteral("2");
        night.retake.onError = 1;
        night.retake.delaySeconds = 0.1;
    } else if (cause == QLatin1String("restart")) {
        night.retake.onTargetRestart = true;
    } else if (cause == QLatin1String("beam")) {
        rig.ringScale = 0.05;
        night.beam.node = QStringLiteral("Ring");
        night.beam.minMa = 50;
        night.beam.settleSeconds = 4;
    } else {
        // The second holder's spectrum is too weak: bad, measured once more.
        const QString data = rig.tmp.filePath(QStringLiteral("data"));
        const QString faults = rig.tmp.filePath(QStringLiteral("faults"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(harness::writeFile(faults, "2 weak\n"));
        simArgs << QStringLiteral("--data-dir") << data << QStringLiteral("--faults") << faults;
        rig.quality.dataDir = data;
        rig.quality.retakePoor = true;
    }
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim(simArgs));
    QVERIFY(rig.startSession(night));
    rig.followScan();
    const QList<RunSession::Id> ids = rig.session->loadEntries(list);
    rig.session->start(ids, QStringLiteral("night.csv"));
    if (cause == QLatin1String("restart") || cause == QLatin1String("beam")) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.executing.contains(1) && rig.inScan(), 20000);
        if (cause == QLatin1String("restart")) {
            QVERIFY(rig.killSim());
            QVERIFY(rig.startSim());
        } else {
            QVERIFY(rig.startRing({QStringLiteral("--dump-at"), QStringLiteral("0"), QStringLiteral("--down-for"),
                                   QStringLiteral("60")}));
            QTRY_VERIFY_WITH_TIMEOUT(rig.lostAt >= 0, 10000);
            QVERIFY2(rig.scanAtLoss, "the scan ended before the beam went");
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.retakes, QStringList({QStringLiteral("1/1/") + cause}), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 30000);
    QCOMPARE(rig.executing, QList<int>({0, 1, 1}));
    // Every prompt opened before the retake: three for the first entry, and
    // at least the chamber gases for the edge change.
    QVERIFY2(rig.prompts >= 4, qPrintable(QString::number(rig.prompts)));
    QCOMPARE(rig.prompts, rig.promptsAtRetake.value(0));
    // The retake sent what the entry sent after its prompts, in order.
    const QList<QStringList> tries = attempts(rig.sent, QStringLiteral("SelectAtom 30"));
    QCOMPARE(tries.size(), 2);
    QCOMPARE(tries.at(1), tries.at(0));
    // The record (the retake's reason) and the log say the set-up was kept.
    QVERIFY2(rig.retakeDetails.value(0).endsWith(QLatin1String("; set-up kept")), qPrintable(rig.retakeDetails.value(0)));
    QVERIFY2(std::any_of(rig.logLines.cbegin(), rig.logLines.cend(),
                         [](const QString &l) { return l.contains(QLatin1String("set-up kept: it was acknowledged")); }),
             qPrintable(rig.logLines.join(QLatin1Char('\n'))));
}

void tst_Night::promptOverdueIsNotifiedAgain()
{
    Rig rig;
    QVERIFY(rig.tmp.isValid());
    const QString notices = rig.tmp.filePath(QStringLiteral("notices"));
    rig.scale = 1;
    rig.answerPrompts = false;
    QVERIFY(rig.startServer());
    QVERIFY(rig.startSim());
    NightPolicy night;
    night.promptOverdueMinutes = 0.005;   // 0.3 s
    QVERIFY(rig.startSession(night, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                     QStringLiteral("echo \"$1\" >> \"$0\""), notices}));
    const QList<RunSession::Id> ids = rig.session->loadEntries(entries);
    rig.session->start(ids, QStringLiteral("watch.csv"));
    auto overdue = [&notices] {
        QFile f(notices);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().split('\n').count("PromptOverdue")) : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(overdue() >= 2, 20000);
    // Answered: no more of them.
    rig.session->setPromptsOpen(0);
    rig.session->stop();
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, QList<bool>({true}), 20000);
}

QTEST_GUILESS_MAIN(tst_Night)
#include "tst_night.moc"
