#include "rehearsal.h"

#include "settings.h"
#include "planreport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// QString::simplified turns runs of whitespace, newlines included, into single spaces and trims
// both ends, so a multi-line message prints as one indented line.
QString oneLine(const QString &text)
{
    return text.simplified();
}

} // namespace

// Copies the node names, commands and policies from settings() and the config-reading factories.
// ownDataFolder follows whether the data check is on, so that with the check enabled withSimData
// gives the simulator a folder of the rehearsal's own.
Rehearsal::Options Rehearsal::optionsFromConfig()
{
    Options o;
    const Settings &s = settings();
    o.nodeName = s.nodeName;
    o.targetName = s.targetName;
    o.initCmdsOnStars = s.initCmdsOnStars;
    o.initCmdsOnTarget = s.initCmdsOnTarget;
    o.publishRunState = RunStatePublisher::publishingByConfig();
    o.notifyCommand = Notifier::commandFromConfig();
    o.remoteControlNodes = s.remoteControlNodes;
    o.night = NightPolicy::fromConfig();
    o.quality = QualitySettings::fromConfig();
    o.ownDataFolder = o.quality.enabled();
    return o;
}

// Returns the helper's path, or an empty string when none is found. When looked is given, it
// receives every place tried, in order, for an error message.
QString Rehearsal::findHelper(const QString &name, QStringList *looked)
{
    // "stars-server" and "sim-ring" have their own variables; any other name, sim-target included,
    // uses PRAVIX_SIM_TARGET.
    const QByteArray var = name == QLatin1String("stars-server") ? "PRAVIX_STARS_SERVER"
                           : name == QLatin1String("sim-ring")   ? "PRAVIX_SIM_RING"
                                                                 : "PRAVIX_SIM_TARGET";
    QStringList where;
    QString found;
    if (qEnvironmentVariableIsSet(var.constData())) {
        const QString p = qEnvironmentVariable(var.constData());
        where << QStringLiteral("%1=%2").arg(QString::fromLatin1(var), p);
        // Named explicitly: that one or none.
        if (QFileInfo(p).isExecutable() && QFileInfo(p).isFile())
            found = p;
    } else {
        // Needs a QCoreApplication instance. With bin /opt/p/bin and name sim-ring, the tries are
        // /opt/p/bin/tools/sim-ring/sim-ring, /opt/p/bin/sim-ring and /opt/p/lib/pravix/sim-ring,
        // because cleanPath folds the "..".
        const QString bin = QCoreApplication::applicationDirPath();
        // A build tree, then an installed tree: PREFIX/bin/NAME beside
        // pravix, or PREFIX/lib/pravix/NAME.
        for (const QString &p : {QStringLiteral("%1/tools/%2/%2").arg(bin, name), QStringLiteral("%1/%2").arg(bin, name),
                                 QDir::cleanPath(QStringLiteral("%1/../lib/pravix/%2").arg(bin, name))}) {
            where << p;
            // Both tests are needed, so that a directory with its execute bit set is not taken for
            // the program.
            if (QFileInfo(p).isExecutable() && QFileInfo(p).isFile()) {
                found = p;
                break;
            }
        }
        if (found.isEmpty()) {
            where << QStringLiteral("PATH");
            // Yields an empty string when PATH has no such program, and that empty result is what
            // the caller sees.
            found = QStandardPaths::findExecutable(name);
        }
    }
    if (looked)
        *looked = where;
    return found;
}

bool Rehearsal::isNodeName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String("System"))
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('.') || c == QLatin1Char('>')
            || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"'))
            return false;
    }
    return true;
}

namespace {

// With the data check on in a folder of the rehearsal's own, the simulator
// writes into folder and the check looks there.
Rehearsal::Options withSimData(Rehearsal::Options o, const QTemporaryDir &folder)
{
    // Acts only when all four hold: a folder of our own is wanted, the check is on, the caller's
    // simArgs carry no --data-dir, and the temporary folder was made. The Options are taken by
    // value, and the changed copy is returned.
    if (o.ownDataFolder && o.quality.enabled() && !o.simArgs.contains(QStringLiteral("--data-dir"))
        && folder.isValid()) {
        o.quality.dataDir = folder.path();
        o.simArgs << QStringLiteral("--data-dir") << folder.path();
    }
    return o;
}

// The host is always loopback because every helper runs on this machine. Recording is switched on
// just when a history file is named.
RunSession::Options sessionOptions(const Rehearsal::Options &o)
{
    RunSession::Options s;
    s.host = QStringLiteral("127.0.0.1");
    s.nodeName = o.nodeName;
    s.targetName = o.targetName;
    s.initCmdsOnStars = o.initCmdsOnStars;
    s.initCmdsOnTarget = o.initCmdsOnTarget;
    s.publishRunState = o.publishRunState;
    s.notifyCommand = o.notifyCommand;
    s.remoteControlNodes = o.remoteControlNodes;
    s.recording = !o.historyFile.isEmpty();
    s.historyDb = o.historyFile;
    s.night = o.night;
    // With a beam dump scheduled, the beam watch must follow the sim-ring. An empty or unusable
    // configured node is replaced by a fresh Beam() named "Ring" with minMa 100, which discards
    // the other configured beam fields. The event is set to _ChangedValue in both cases.
    if (o.beamDumpAt >= 0) {
        // Our own ring: the configured node, or one of that name made here.
        if (s.night.beam.node.isEmpty() || !Rehearsal::isNodeName(s.night.beam.node)) {
            s.night.beam = NightPolicy::Beam();
            s.night.beam.node = QStringLiteral("Ring");
            s.night.beam.minMa = 100;
        }
        s.night.beam.event = QStringLiteral("_ChangedValue");
    }
    // A scheduled kill of the measurement program should lead to a retake, not a failed entry.
    if (o.targetRestartAt >= 0)
        s.night.retake.onTargetRestart = true;
    s.quality = o.quality;
    return s;
}

} // namespace

Rehearsal::Rehearsal(const Options &options, QTextStream &output)
    : opt(withSimData(options, simData))
    , runSession(sessionOptions(opt))
    , publisher(*runSession.runStatePublisher())
    , notifier(*runSession.notifier())
    , out(output)
    , stars(*runSession.client())
{
    // The same scale is passed to the helpers. Simulated seconds times the scale gives wall
    // seconds, as in the restart timer.
    runSession.setTimeScale(opt.timeScale);
    connect(&notifier, &Notifier::log, this, [this](const QString &msg, const QColor &) {
        out << "  " << msg << '\n';
        out.flush();
    });
    if (!runSession.recordingMessage().isEmpty()) {
        out << runSession.recordingMessage() << '\n';
        out.flush();
    }
    // The data folder differs from the caller's only when withSimData replaced it, and this line
    // says so.
    if (opt.quality.enabled() && opt.quality.dataDir != options.quality.dataDir) {
        out << tr("Data check: sim-target writes its data files into %1, and they are checked there "
                  "as the window checks DATA_DIR (%2 is not touched).")
                        .arg(QDir::toNativeSeparators(opt.quality.dataDir),
                             QDir::toNativeSeparators(options.quality.dataDir))
            << '\n';
        out.flush();
    }
    // Problems found while reading the quality configuration are shown up front. They do not stop
    // the rehearsal.
    for (const QString &p : std::as_const(opt.quality.problems))
        out << "  " << tr("Data check: %1").arg(p) << '\n';
    // Each scan's verdict, as the window's log shows it.
    connect(&runSession, &RunSession::dataChecked, this,
            [this](int position, ScheduleStore::Id, const QualityResult &result) {
                const QString verdict = verdictName(result.verdict);
                // Counts per verdict name feed the "data:" line of the summary.
                ++verdicts[verdict];
                // The position is zero-based and printed one-based; a check that found no file
                // prints "(none)".
                QString line = tr("entry %1 data file %2: %3")
                                       .arg(position + 1)
                                       .arg(result.path.isEmpty() ? tr("(none)") : QFileInfo(result.path).fileName(),
                                            verdict);
                if (!result.reasons.isEmpty())
                    line += QStringLiteral(": ") + oneLine(result.reasons.join(QStringLiteral("; ")));
                // PlanReport::cut keeps the line to at most 300 characters, however many reasons
                // are joined.
                out << "  " << PlanReport::cut(line, 300) << '\n';
                out.flush();
            });

    TargetLink *link = runSession.targetLink();
    connect(&stars, &StarsClient::anyAns, this, [this](const AMsg &m) {
        // open() waits on this flag before it starts sim-target.
        if (m.msg == QLatin1String("flgon"))
            flgonAnswered = true;
    });
    // open() waits for targetReady after starting sim-target, and restartTarget() clears it before
    // starting the program again.
    connect(link, &TargetLink::targetFound, this, [this] { targetReady = true; });
    connect(link, &TargetLink::targetError, this, [this](const QString &line) {
        out << "  " << tr("target error: %1").arg(oneLine(line)) << '\n';
        out.flush();
    });

    // Anything that goes over the wire or changes a flag is progress.
    auto progress = [this] { sinceProgress.restart(); };
    connect(&stars, &StarsClient::anyEvent, this, progress);
    connect(&stars, &StarsClient::anyAns, this, progress);
    connect(&stars, &StarsClient::sendingAskToStars, this, progress);
    connect(&runSession, &RunSession::flagChanged, this, progress);

    connect(&runSession, &RunSession::executing, this, [this](int step) {
        sinceProgress.restart();
        // A retake runs the same entry again: it is one entry run.
        entriesRun.insert(step);
        currentEntry = step + 1;
        ScheduleEntry e;
        // The step is checked against runIds and the store before the entry is described.
        // Otherwise only the number is printed.
        if (step >= 0 && step < runIds.size() && runSession.store().get(runIds.at(step), e))
            out << tr("entry %1 started: sample %2, holder %3, %4 scan")
                           .arg(step + 1)
                           .arg(e.sampleId, e.holderNo, e.scanTypeText())
                << '\n';
        else
            out << tr("entry %1 started").arg(step + 1) << '\n';
        out.flush();
    });
    connect(&runSession, &RunSession::currentStage, this, [this](const QString &stage) { currentStage = stage; });
    connect(&runSession, &RunSession::newPrompt, this, &Rehearsal::prompt);
    // Only a finish during run() counts. finishRun() keeps the first reason given, so a later
    // finish cannot overwrite a helper failure.
    connect(&runSession, &RunSession::finished, this, [this](bool ok) {
        if (running)
            finishRun(ok ? Finished : StoppedWithError);
    });

    // What the night's policies do, as it happens.
    auto said = [this](const QString &line) {
        // Each line is kept for reportPolicies() as well as printed at once.
        policyLines << line;
        out << "  " << line << '\n';
        out.flush();
    };
    connect(&runSession, &RunSession::retaking, this,
            [this, said](int position, int attempt, RetakeReason, const QString &detail) {
                ++retakeCount;
                said(tr("entry %1 measured again (retake %2): %3").arg(position + 1).arg(attempt).arg(detail));
            });
    connect(&runSession, &RunSession::entryFailed, this, [this, said](int position, const QString &reason) {
        ++failedCount;
        said(tr("entry %1 given up: %2").arg(position + 1).arg(oneLine(reason)));
    });
    BeamWatch *beam = runSession.beamWatch();
    connect(beam, &BeamWatch::beamLost, this, [this, said](double mA) {
        ++beamLosses;
        // currentEntry is the one-based entry running when the beam went.
        said(tr("beam lost (%1 mA) at entry %2").arg(mA).arg(currentEntry));
    });
    connect(beam, &BeamWatch::beamReturned, this, [said](double mA) { said(tr("beam back (%1 mA), settling").arg(mA)); });
    connect(beam, &BeamWatch::beamSettled, this, [said](double mA) { said(tr("beam settled (%1 mA)").arg(mA)); });
    connect(beam, &BeamWatch::nodeAbsent, this, [said](const QString &text) { said(text); });
}

Rehearsal::~Rehearsal()
{
    // The session is closed first. The finished signals are then cut, so that ending the helpers
    // here does not call helperLost().
    runSession.close();
    server.disconnect(this);
    sim.disconnect(this);
    ring.disconnect(this);
    // The helpers stop in the order ring, sim, server. Each gets up to 3 s after terminate, then a
    // kill and up to 3 s more.
    for (QProcess *p : {&ring, &sim, &server}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    }
}

// A negative ms waits without a deadline. The result is done() evaluated once more at the end, so
// a condition met right at the deadline still counts as true.
bool Rehearsal::waitFor(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline = ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
    // Wakes the wait below now and then to look at the deadline.
    QTimer wake;
    // Without this timer, processEvents with WaitForMoreEvents could block indefinitely when
    // nothing else happens, and the deadline would never be looked at. The timer makes it return
    // at least every 50 ms.
    wake.start(50);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Writes one key file per node into the temporary folder before the server starts with --keys on
// it: ours, the target's, and the beam node's when a ring runs. Each file holds 4 lines of 24
// characters.
bool Rehearsal::makeKeys()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QStringList nodes = {opt.nodeName, opt.targetName};
    if (opt.beamDumpAt >= 0)
        nodes << runSession.nightPolicy().beam.node;
    for (const QString &node : std::as_const(nodes)) {
        QFile f(dir.filePath(node + QStringLiteral(".key")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            errorText = tr("cannot write the key file %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
        // Only the owner may read or write the key.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray text;
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 24; ++i)
                text += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)];
            text += '\n';
        }
        if (f.write(text) != text.size()) {
            errorText = tr("cannot write the key file %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
    }
    return true;
}

// Starts the helper and reads its standard output until a line begins with marker. That line goes
// to *line when asked for. Within the helperStartMs window that begins after the start, an exit or
// a silent helper fails with errorText set.
bool Rehearsal::startHelper(QProcess &p, const QString &what, const QString &program, const QStringList &args,
                            const QString &marker, QString *line)
{
    // With channels kept separate, readLine sees only standard output, and standard error is kept
    // whole for the error message.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(opt.helperStartMs)) {
        errorText = tr("%1 failed to start (%2): %3").arg(what, program, p.errorString());
        return false;
    }
    QByteArray seen;
    const QDeadlineTimer deadline(opt.helperStartMs);
    while (!deadline.hasExpired()) {
        while (p.canReadLine()) {
            const QString l = QString::fromLocal8Bit(p.readLine()).trimmed();
            if (l.startsWith(marker)) {
                if (line)
                    *line = l;
                return true;
            }
        }
        // An exited helper will never print the marker, so waiting out the deadline would be
        // pointless.
        if (p.state() == QProcess::NotRunning)
            break;
        p.waitForReadyRead(100);
    }
    const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // The message tells an exit apart from a timeout. The timeout is shown in whole seconds, so
    // 1500 ms reads "1 s".
    if (p.state() == QProcess::NotRunning)
        errorText = tr("%1 failed to start (%2): it ended with exit code %3%4")
                            .arg(what, program)
                            .arg(p.exitCode())
                            .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    else
        errorText = tr("%1 failed to start (%2): no \"%3\" within %4 s%5")
                            .arg(what, program, marker)
                            .arg(opt.helperStartMs / 1000)
                            .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    return false;
}

bool Rehearsal::open()
{
    for (const QString &node : {opt.nodeName, opt.targetName}) {
        if (!isNodeName(node)) {
            errorText = tr("the node name [%1] cannot be used for a rehearsal").arg(node);
            return false;
        }
    }
    if (opt.nodeName == opt.targetName) {
        errorText = tr("our node and the measurement program have the same name [%1]").arg(opt.nodeName);
        return false;
    }
    if (!dir.isValid()) {
        errorText = tr("cannot make a temporary key folder: %1").arg(dir.errorString());
        return false;
    }
    if (!makeKeys())
        return false;

    QString listening;
    if (!startHelper(server, QStringLiteral("stars-server"), opt.serverProgram,
                     {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                      QStringLiteral("0"), QStringLiteral("--keys"), dir.path()},
                     QStringLiteral("listening on "), &listening))
        return false;
    port = quint16(listening.section(QLatin1Char(':'), -1).toUInt());
    if (port == 0) {
        errorText = tr("stars-server failed to start: it said [%1], no port in it").arg(listening);
        return false;
    }
    out << tr("stars-server listening on 127.0.0.1:%1, keys in %2").arg(port).arg(dir.path()) << '\n';
    // The ring before our login, so that the login finds it.
    if (opt.beamDumpAt >= 0) {
        const QString node = runSession.nightPolicy().beam.node;
        // The ring logs in with the beam node's key and the same time scale. The dump time and the
        // down time are passed as simulated seconds at full precision.
        const QStringList ringArgs = {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                      QString::number(port), QStringLiteral("--name"), node, QStringLiteral("--key"),
                                      dir.filePath(node + QStringLiteral(".key")), QStringLiteral("--time-scale"),
                                      QString::number(opt.timeScale, 'g', 17), QStringLiteral("--dump-at"),
                                      QString::number(opt.beamDumpAt, 'g', 17), QStringLiteral("--down-for"),
                                      QString::number(opt.beamDownFor, 'g', 17)};
        if (!startHelper(ring, QStringLiteral("sim-ring"), opt.ringProgram, ringArgs, QStringLiteral("ready"), nullptr))
            return false;
        out << tr("sim-ring logged in as %1: the beam is lost at %2 s for %3 s (BEAM_CURRENT %1 %4 %5)")
                        .arg(node)
                        .arg(opt.beamDumpAt)
                        .arg(opt.beamDownFor)
                        .arg(runSession.nightPolicy().beam.minMa)
                        .arg(runSession.nightPolicy().beam.settleSeconds)
            << '\n';
    }

    QStringList said;
    // The lambdas capture the locals said and refused by reference. They are disconnected before
    // any return, which keeps them from firing after open() has left.
    auto heard = connect(&stars, &StarsClient::log, this, [&said](const QString &m, const QColor &) { said << m; });
    stars.setHost(QStringLiteral("127.0.0.1"));
    stars.setPort(QString::number(port));
    stars.setNodeName(opt.nodeName);
    stars.setKeyFile(dir.filePath(opt.nodeName + QStringLiteral(".key")));
    bool refused = false;
    auto gone = connect(&stars, &StarsClient::starsIsNotReady, this, [&refused] { refused = true; });
    stars.connectToStars();
    // A login counts only when the client connects before the server refuses it, within
    // helperStartMs.
    const bool loggedIn = waitFor([this, &refused] { return refused || stars.isConnected(); }, opt.helperStartMs)
            && !refused;
    disconnect(heard);
    disconnect(gone);
    if (!loggedIn) {
        errorText = tr("could not log in to stars-server as %1: %2")
                            .arg(opt.nodeName, said.isEmpty() ? tr("no answer") : said.join(QStringLiteral("; ")));
        return false;
    }
    // The measurement program must log in after our flgon, so that its
    // arrival is reported once (the node list asked for above does not hold it).
    if (!waitFor([this] { return flgonAnswered; }, opt.helperStartMs)) {
        errorText = tr("stars-server did not answer flgon");
        return false;
    }

    // sim-target writes the transcript here, and transcript() reads it after the run.
    transcriptPath = dir.filePath(QStringLiteral("transcript.txt"));
    // The full argument list is kept in a member so that restartTarget() can start sim-target
    // again with the same list. opt.simArgs come last and carry any --data-dir added by
    // withSimData.
    simArgs = QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QString::number(port), QStringLiteral("--name"), opt.targetName, QStringLiteral("--key"),
                          dir.filePath(opt.targetName + QStringLiteral(".key")), QStringLiteral("--time-scale"),
                          QString::number(opt.timeScale, 'g', 17), QStringLiteral("--transcript"), transcriptPath}
            + opt.simArgs;
    if (!startSim())
        return false;
    // targetReady is set by targetFound on the target link.
    if (!waitFor([this] { return targetReady; }, opt.helperStartMs)) {
        errorText = tr("sim-target logged in as %1, but the server did not report it").arg(opt.targetName);
        return false;
    }
    out << tr("sim-target logged in as %1, time scale %2").arg(opt.targetName).arg(opt.timeScale) << '\n';
    out.flush();
    return true;
}

bool Rehearsal::startSim()
{
    return startHelper(sim, QStringLiteral("sim-target"), opt.simProgram, simArgs, QStringLiteral("ready"), nullptr);
}

// Kills the measurement program in the middle of the run and starts it
// again once the server has reported it gone, as a crash and a restart by
// hand would.
void Rehearsal::restartTarget()
{
    // The check on running ignores a timer that fires after the run has ended.
    if (!running)
        return;
    // Removes the run's finished connection, so that the deliberate kill is not reported as a lost
    // helper.
    sim.disconnect(this);
    out << "  " << tr("sim-target killed at %1 s (entry %2, %3)").arg(opt.targetRestartAt).arg(currentEntry).arg(currentStage)
        << '\n';
    out.flush();
    bool gone = false;
    // The wait below is bounded and its outcome unused, so the program is started again even when
    // the server did not report it gone.
    auto lost = connect(runSession.targetLink(), &TargetLink::targetLost, this, [&gone] { gone = true; });
    sim.kill();
    sim.waitForFinished(5000);
    waitFor([&gone] { return gone; }, opt.helperStartMs);
    disconnect(lost);
    targetReady = false;
    if (!startSim()) {
        helperLost(errorText);
        return;
    }
    ++targetRestarts;
    out << "  " << tr("sim-target started again") << '\n';
    out.flush();
    // A new finished connection guards the restarted program. run() removes it with
    // sim.disconnect(this), because lostSim does not cover it.
    connect(&sim, &QProcess::finished, this, [this](int code) {
        helperLost(tr("sim-target ended (exit code %1)").arg(code));
    });
}

void Rehearsal::reportPolicies()
{
    // The section is skipped when nothing policy-related was set up and nothing happened.
    if (opt.beamDumpAt < 0 && opt.targetRestartAt < 0 && retakeCount == 0 && failedCount == 0)
        return;
    out << '\n' << tr("What the policies did") << '\n';
    for (const QString &l : std::as_const(policyLines))
        out << "  " << l << '\n';
    out << "  "
        << tr("retakes: %1, entries given up: %2, beam losses: %3, restarts of the measurement program: %4")
                   .arg(retakeCount)
                   .arg(failedCount)
                   .arg(beamLosses)
                   .arg(targetRestarts)
        << '\n';
    if (!runSession.runSummary().isEmpty())
        out << "  " << runSession.runSummary() << '\n';
}

void Rehearsal::prompt(const QString &msg, PromptType type)
{
    sinceProgress.restart();
    ++promptsSeen;
    // The check needs both working hours and a plan start. Otherwise only promptsSeen counts the
    // prompt.
    if (opt.hours.isSet() && runPlan.start.isValid()) {
        // The simulated clock: the simulator's own at a time scale, else
        // the plan's figures for the entries before this one (the simulator
        // does not wait then).
        double seconds = 0;
        if (opt.timeScale > 0) {
            // The wall time is divided by the scale. At scale 0.01, 36 s of wall time is 3600
            // simulated seconds.
            seconds = runClock.elapsed() / 1000.0 / opt.timeScale;
        } else {
            // currentEntry is one-based, so its position is one less. When the plan has no such
            // position, seconds stays 0.
            const int index = runPlan.indexOfPosition(currentEntry - 1);
            if (index >= 0)
                seconds = runPlan.start.msecsTo(runPlan.entries.at(index).start) / 1000.0;
        }
        const QDateTime at = runPlan.start.addMSecs(qint64(std::llround(seconds * 1000)));
        // Counts prompts at or after the leaving time that the hours give for the plan's start
        // day.
        if (at >= opt.hours.leaveFrom(runPlan.start))
            ++promptsAfter;
    }
    // The session sees one prompt open while it is being acknowledged, and none again once the
    // acknowledgement returns.
    ++openPrompts;
    runSession.setPromptsOpen(openPrompts);
    out << "  " << tr("prompt %1: %2 -- acknowledged").arg(RunStatePublisher::promptKindName(type), oneLine(msg))
        << '\n';
    out.flush();
    // The operator who is always there.
    runSession.acknowledgePrompt(type);
    --openPrompts;
    runSession.setPromptsOpen(openPrompts);
}

void Rehearsal::helperLost(const QString &why)
{
    // Losses after the run has ended, or before it starts, are ignored.
    if (!running)
        return;
    out << tr("The rehearsal cannot go on: %1").arg(why) << '\n';
    runSession.abort();
    finishRun(HelperFailed);
}

void Rehearsal::checkStall()
{
    // Called every 500 ms by run()'s stall timer.
    if (!running || sinceProgress.elapsed() < stallLimitMs)
        return;
    const QString why = QStringLiteral("no progress for %1 s at entry %2 (%3)")
                                .arg(stallLimitMs / 1000)
                                .arg(currentEntry)
                                .arg(currentStage);
    out << tr("The run made no progress for %1 s at entry %2 (%3); stopping it.")
                   .arg(stallLimitMs / 1000)
                   .arg(currentEntry)
                   .arg(currentStage)
        << '\n';
    publisher.noticedError(why);
    // The finish that follows ends the run.
    sinceProgress.restart();
    runSession.abort();
}

void Rehearsal::finishRun(int r)
{
    // run() sets result to -1 before it starts. Only the first reason given is kept.
    if (result < 0)
        result = r;
    // Clearing running ends the wait in run().
    running = false;
}

void Rehearsal::closeClient()
{
    // Closing waits for every line written to reach the server, which has
    // then passed our last event on to whoever watches us.
    if (!stars.isConnected())
        return;
    stars.connectToStars();
    // Waits up to 5 s for the client to report itself disconnected. The outcome is not checked.
    waitFor([this] { return !stars.isConnected(); }, 5000);
}

QStringList Rehearsal::transcript() const
{
    QStringList cmds;
    QFile f(transcriptPath);
    // An empty path or an unreadable file gives an empty list.
    if (transcriptPath.isEmpty() || !f.open(QIODevice::ReadOnly))
        return cmds;
    // With node Ctl and target Dev, the line "R Ctl>Dev.remote scan" gives "scan". Any other line
    // is dropped.
    const QString mark = QStringLiteral("R %1>%2.remote ").arg(opt.nodeName, opt.targetName);
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (l.startsWith(mark))
            cmds << l.mid(mark.size());
    }
    return cmds;
}

// Returns Finished, StoppedWithError or HelperFailed as an int, after printing the whole report.
int Rehearsal::run(const QList<ScheduleEntry> &entries, const QString &file)
{
    // runIds maps a step to its store id, for the executing handler's lookup.
    runIds = runSession.loadEntries(entries);
    int checked = 0;
    // checked counts only entries marked exec. That number is what "entries run" is compared with.
    for (const ScheduleEntry &e : entries)
        checked += e.exec ? 1 : 0;

    const QDateTime started = opt.start.isValid() ? opt.start : QDateTime::currentDateTime();
    runPlan = RunPlan::compute(entries, 0, started, DurationModel::fromConfig());
    const RunPlan &plan = runPlan;
    promptsAfter = 0;
    double longest = 0;
    double promptSeconds = 0;
    for (const PlannedEntry &e : plan.entries) {
        longest = std::max(longest, e.seconds());
        promptSeconds += e.durations.prompts;
    }
    // A wait may last what the plan gives a whole entry, scaled, and then some.
    stallLimitMs = 15000 + qint64(2000 * longest * opt.timeScale);

    out << tr("Rehearsal of %1: %2 entries, %3 checked").arg(file).arg(entries.size()).arg(checked) << '\n';
    out.flush();

    // beforeRun is an optional hook that is called once the plan is known and before any run
    // signals are wired.
    if (beforeRun)
        beforeRun();

    // From here on a helper that goes away ends the rehearsal.
    auto lostServer = connect(&server, &QProcess::finished, this, [this](int code) {
        helperLost(tr("stars-server ended (exit code %1)").arg(code));
    });
    auto lostSim = connect(&sim, &QProcess::finished, this, [this](int code) {
        helperLost(tr("sim-target ended (exit code %1)").arg(code));
    });
    auto lostLink = connect(&stars, &StarsClient::starsIsNotReady, this, [this] {
        helperLost(tr("the connection to stars-server was lost"));
    });
    QTimer stallTimer;
    stallTimer.setInterval(500);
    connect(&stallTimer, &QTimer::timeout, this, &Rehearsal::checkStall);
    QTimer restartTimer;
    restartTimer.setSingleShot(true);
    connect(&restartTimer, &QTimer::timeout, this, &Rehearsal::restartTarget);
    if (opt.targetRestartAt >= 0)
        restartTimer.start(int(std::min(opt.targetRestartAt * opt.timeScale * 1000, 86400000.0)));
    auto lostRing = connect(&ring, &QProcess::finished, this, [this](int code) {
        helperLost(tr("sim-ring ended (exit code %1)").arg(code));
    });

    // wall times the summary, while runClock gives prompt() its simulated clock.
    QElapsedTimer wall;
    wall.start();
    runClock.start();
    sinceProgress.start();
    running = true;
    result = -1;
    stallTimer.start();
    runSession.start(runIds, file);
    // There is no time limit. Only finishRun(), through a finish, a lost helper or a stall's
    // abort, ends this wait.
    waitFor([this] { return !running; }, -1);
    const qint64 wallMs = wall.elapsed();
    stallTimer.stop();
    restartTimer.stop();
    disconnect(lostServer);
    // Also removes the finished connection that restartTarget() may have added.
    sim.disconnect(this);
    disconnect(lostSim);
    disconnect(lostLink);
    disconnect(lostRing);

    if (result == Finished)
        out << tr("The run finished.") << '\n';
    else if (result == StoppedWithError)
        out << tr("The run stopped with an error at entry %1: %2")
                       .arg(currentEntry)
                       .arg(oneLine(publisher.errorText()))
            << '\n';

    // The last scan's file is checked after the run's end, as in the window.
    if (opt.quality.enabled())
        waitFor([this] { return runSession.dataChecksPending() == 0; },
                int(std::min(opt.quality.waitSeconds * 1000, 3600e3)) + 5000);
    // The end of the run is said once its last data checks are in; then the
    // notifications of the end still running get their time to finish.
    waitFor([this] { return !runSession.summaryPending(); }, -1);
    // The notifications get their own time limit plus 2 s.
    waitFor([this] { return notifier.busy() == 0; }, Notifier::DefaultTimeLimitMs + 2000);
    closeClient();

    // The transcript is read after the client has closed, when sim-target has had the last
    // commands passed on.
    const QStringList cmds = transcript();
    out << '\n' << tr("Transcript of %1.remote (%2 commands):").arg(opt.targetName).arg(cmds.size()) << '\n';
    for (const QString &c : cmds)
        out << "  " << c.trimmed() << '\n';

    out << '\n' << tr("Summary") << '\n';
    // Retakes are counted once, since entriesRun is a set of steps.
    out << "  " << tr("entries run: %1 of %2 checked").arg(entriesRun.size()).arg(checked) << '\n';
    out << "  " << tr("prompts: %1, acknowledged automatically").arg(promptsSeen) << '\n';
    if (opt.hours.isSet())
        out << "  "
            << tr("prompts after %1 (simulated time): %2")
                       .arg(opt.hours.leaves.toString(QStringLiteral("hh:mm")))
                       .arg(promptsAfter)
            << '\n';
    // The wall time divided by the scale: 90 s at scale 0.01 is 9000 simulated seconds.
    if (opt.timeScale > 0)
        out << "  "
            << tr("simulated duration: %1 (wall time %2 s divided by the time scale %3; the plan says %4, "
                  "%5 of it for the operator's answers, which come at once here)")
                       .arg(PlanReport::durationText(wallMs / 1000.0 / opt.timeScale))
                       .arg(wallMs / 1000.0, 0, 'f', 1)
                       .arg(opt.timeScale)
                       .arg(PlanReport::durationText(plan.totalSeconds), PlanReport::durationText(promptSeconds))
            << '\n';
    else {
        // The entries that ran, the last one whole even when it stopped.
        double planned = 0;
        for (const PlannedEntry &e : plan.entries) {
            // currentEntry is one-based, so a stop at entry 3 sums positions 0, 1 and 2, the
            // stopped entry included.
            if (e.position < currentEntry)
                planned += e.seconds();
        }
        out << "  "
            << tr("simulated duration: %1 (the plan's figure for the entries run; at time scale 0 the "
                  "simulator does not wait)")
                       .arg(PlanReport::durationText(planned))
            << '\n';
    }
    out << "  " << tr("wall time: %1 s").arg(wallMs / 1000.0, 0, 'f', 2) << '\n';
    // Any result other than the two named, HelperFailed included, reads as "the helpers failed".
    const QString resultText = result == Finished           ? tr("finished")
                               : result == StoppedWithError ? tr("stopped with an error")
                                                            : tr("the helpers failed");
    out << "  " << tr("result: %1").arg(resultText) << '\n';
    if (!verdicts.isEmpty()) {
        QStringList counts;
        for (auto it = verdicts.cbegin(); it != verdicts.cend(); ++it)
            counts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        out << "  " << tr("data: %1").arg(counts.join(QStringLiteral(", "))) << '\n';
    }
    reportPolicies();
    out.flush();
    // This is the same value finishRun() recorded first.
    return result;
}
