#include "runsession.h"

#include "config.h"
#include "historylisting.h"
#include "settings.h"
#include "xraydb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <algorithm>

namespace {

// A check's figures as the record keeps them.
DataQualityRecord recordOf(const QualityResult &r)
{
    DataQualityRecord d;
    d.file = r.path;
    d.verdict = verdictName(r.verdict);
    d.reasons = r.reasons;
    if (r.fileProblem())
        return d;
    d.e0 = r.e0;
    d.edgeStep = r.step;
    d.noise = r.noise;
    d.dropouts = r.dropouts;
    d.glitches = r.glitches;
    return d;
}

// File systems with coarse time stamps may date a file written just after
// an entry began a little before it.
constexpr qint64 fileClockSlackMs = 2000;

} // namespace

RunSession::Options RunSession::optionsFromConfig()
{
    const Settings &s = settings();
    Options o;
    o.host = s.starsHost;
    o.port = s.starsPort;
    o.nodeName = s.nodeName;
    o.keyFile = s.keyFile;
    o.targetName = s.targetName;
    o.initCmdsOnStars = s.initCmdsOnStars;
    o.initCmdsOnTarget = s.initCmdsOnTarget;
    o.stopCmds = s.stopCmds;
    o.connectNow = s.connectToStars;
    o.publishRunState = RunStatePublisher::publishingByConfig();
    o.notifyCommand = Notifier::commandFromConfig();
    o.recording = true;
    o.historyDb = s.historyDb;
    o.night = NightPolicy::fromConfig();
    o.quality = QualitySettings::fromConfig();
    o.remoteControlNodes = s.remoteControlNodes;
    return o;
}

RunSession::RunSession(const Options &options, QObject *parent)
    : QObject(parent), opt(options), targetCh(QStringLiteral("%1.remote").arg(options.targetName))
{
    qRegisterMetaType<QList<ScheduleStore::Id>>();
    qRegisterMetaType<Exec::ResumeMode>();

    starsClient.setHost(opt.host);
    starsClient.setPort(opt.port);
    starsClient.setNodeName(opt.nodeName);
    starsClient.setKeyFile(opt.keyFile);
    connect(&starsClient, &StarsClient::log, this, &RunSession::log);
    connect(&starsClient, &StarsClient::starsIsReady, this, &RunSession::starsIsReady);
    connect(&starsClient, &StarsClient::anyAsk, this, &RunSession::anyAsk);

    // The target's events reach the executor through the link.
    link.setTarget(opt.targetName);
    link.attach(&executor);
    connect(&starsClient, &StarsClient::anyAns, &link, &TargetLink::anyAns);
    connect(&starsClient, &StarsClient::anyEvent, &link, &TargetLink::anyEvent);
    connect(&link, &TargetLink::targetFound, this, &RunSession::targetIsReady);
    connect(&link, &TargetLink::targetError, this, [this](const QString &line) { emit log(line, Qt::red); });
    connect(&link, &TargetLink::targetLost, this, [this] { targetPresent = false; });
    connect(&starsClient, &StarsClient::starsIsNotReady, this, [this] { targetPresent = false; });

    executor.setStore(&entries);
    executor.moveToThread(&execThread);
    execThread.start(QThread::InheritPriority);
    QMetaObject::invokeMethod(&executor, [this] { executor.setup(&starsClient, targetCh); }, Qt::QueuedConnection);

    const auto queued = Qt::QueuedConnection;
    connect(this, &RunSession::startExec, &executor, &Exec::start, queued);
    connect(this, &RunSession::stopExec, &executor, &Exec::stop, queued);
    connect(this, &RunSession::stopAfterEntryExec, &executor, &Exec::stopAfterEntry, queued);
    connect(this, &RunSession::resumeExec, &executor, &Exec::resume, queued);
    connect(this, &RunSession::resumeRunExec, &executor, &Exec::resumeRun, queued);

    // The end of a run, heard by all in one fixed order: how it ended, the
    // front ends, then the watch with the record and the published state
    // (whose notices a tool waits for before it exits).
    connect(&executor, &Exec::finished, this, [this](bool ok) {
        if (watch.isRunning() && watch.position() >= 0 && (!ok || stopping))
            emit entryInterrupted(watch.position(), watch.stageName(), ok);
        // A run that went to its end says what it measured and what the data
        // are like; the last data checks may still be on their way, and the
        // summary, its log line and its RunFinished notice wait for them.
        // An entry an error cut off counts as failed unless measured later (a Resume).
        if (!ok && watch.isRunning() && watch.position() >= 0)
            errorPositions.insert(watch.position());
        const bool toTheEnd = ok && !stopping;
        if (toTheEnd && !checksOfRunPending())
            sayRunSummary();
        emit finished(ok);
        watch.noticedFinished(ok);
        if (toTheEnd && checksOfRunPending()) {
            summaryWaits = true;
            summaryTimer.start();
        } else {
            runState.noticedFinished(ok);
        }
    }, queued);
    connect(&executor, &Exec::flagChanged, this, &RunSession::noticedWaitFlag, queued);
    // What the executor reports, on this thread.
    connect(&executor, &Exec::executing, this, &RunSession::executing, queued);
    connect(&executor, &Exec::currentStage, this, &RunSession::currentStage, queued);
    connect(&executor, &Exec::log, this, &RunSession::log, queued);
    connect(&executor, &Exec::newPrompt, this, &RunSession::newPrompt, queued);
    connect(&executor, &Exec::flagChanged, this, &RunSession::flagChanged, queued);
    connect(&executor, &Exec::errMsg, this, &RunSession::errMsg, queued);
    connect(&executor, &Exec::errRemoteMsg, this, &RunSession::errRemoteMsg, queued);
    connect(&executor, &Exec::entryLoaded, this, &RunSession::entryLoaded, queued);

    // The run as it goes: record, plan and progress.
    connect(&executor, &Exec::executing, &watch, &RunWatch::noticedExecuting, queued);
    connect(&executor, &Exec::stageAt, &watch, &RunWatch::noticedStage, queued);
    connect(&executor, &Exec::newPrompt, &watch, &RunWatch::noticedPrompt, queued);
    connect(&executor, &Exec::sendCmd, &watch,
            [this](const QString &, const QString &to, const QString &cmd) { watch.noticedCommand(to, cmd); },
            queued);
    auto heard = [this](const AMsg &m) {
        if (link.fromTarget(m))
            watch.noticedEvent(m.line);
    };
    connect(&starsClient, &StarsClient::anyEvent, &watch, heard);
    connect(&starsClient, &StarsClient::anyAns, &watch, heard);
    connect(&watch, &RunWatch::changed, this, &RunSession::runChanged);

    // A run that cannot go on says so.
    connect(&link, &TargetLink::targetLost, &executor, &Exec::noticedTargetLost, queued);
    connect(&executor, &Exec::waitInDoubt, this, &RunSession::setStatus, queued);
    connect(&executor, &Exec::stallWarning, this, &RunSession::setStatus, queued);
    connect(&starsClient, &StarsClient::starsIsNotReady, this, &RunSession::noticedServerLost);

    // The run for other beamline programs (PUBLISH_RUN_STATE) and for the
    // operator away from the hutch (NOTIFY_CMD).
    runState.setPublishing(opt.publishRunState);
    runState.attach(&starsClient);
    notify.setCommand(opt.notifyCommand);
    connect(&runState, &RunStatePublisher::notice, &notify, &Notifier::notify);
    connect(&notify, &Notifier::log, this, &RunSession::log);
    connect(&executor, &Exec::executing, &runState, &RunStatePublisher::noticedExecuting, queued);
    connect(&executor, &Exec::currentStage, &runState, &RunStatePublisher::noticedCurrentStage, queued);
    connect(&executor, &Exec::newPrompt, &runState, &RunStatePublisher::noticedPrompt, queued);
    connect(&link, &TargetLink::targetError, &runState, &RunStatePublisher::noticedError);
    connect(this, &RunSession::stopExec, &runState, [this](bool ok) {
        // Only the operator's Stop is a stop request; an abort ends in error.
        if (ok)
            runState.noticedStopRequest();
    });
    // A wait that may never end is worth a message too.
    connect(&executor, &Exec::stallWarning, &notify,
            [this](const QString &text) { notify.notify(QStringLiteral("Stall"), watch.position() + 1, text); },
            queued);
    connect(&executor, &Exec::waitInDoubt, &notify,
            [this](const QString &text) { notify.notify(QStringLiteral("WaitInDoubt"), watch.position() + 1, text); },
            queued);

    // The data check of each scan: the executor says when a scan has ended,
    // the checker reads its file on a thread of its own, and the result goes
    // to the record, the front ends, the notifier and, under RETAKE_POOR,
    // back to the executor, which holds the next entry until it comes.
    registerQualityTypes();
    connect(&executor, &Exec::scanEnded, this, &RunSession::noticedScanEnded, queued);
    connect(&checker, &QualityChecker::checked, this, &RunSession::noticedCheck, queued);
    connect(&executor, &Exec::executing, this,
            [this](int position) { entryStarts.insert(position, QDateTime::currentMSecsSinceEpoch()); }, queued);
    connect(&executor, &Exec::retaking, this,
            [this](int position) { attempts[position] = attempts.value(position, 1) + 1; }, queued);
    if (opt.quality.enabled() && opt.quality.retakePoor)
        QMetaObject::invokeMethod(&executor, [this] { executor.setDataCheckRetakes(true); }, queued);

    // The run record: a database that fails never stops a run.
    connect(&record, &RunRecord::recordingOff, this, [this](const QString &reason) {
        recordingText = tr("Recording is off: %1").arg(reason);
        emit log(recordingText, Qt::red);
        setStatus(recordingText);
    });
    connect(&record, &RunRecord::recordingOn, this, [this] {
        if (!recordingText.isEmpty() && lastStatus == recordingText)
            setStatus(QString());
        recordingText.clear();
    });
    // Said in the log when recording works again, and when records kept
    // at the last end went into the database.
    connect(&record, &RunRecord::recordingAgain, this, [this](const QString &text) { emit log(text, Qt::black); });
    connect(&record, &RunRecord::spillImported, this, [this](const QString &text) { emit log(text, Qt::black); });
    if (opt.recording && !record.open(opt.historyDb)) {
        recordingText = tr("Recording is off: %1").arg(record.lastError());
        emit log(recordingText, Qt::red);
        setStatus(recordingText);
    }

    wireNight();

    // No server at start-up is said at once; with reconnection set the
    // session keeps trying, as after a loss.
    connect(&starsClient, &StarsClient::unreachable, this, [this](const QString &text) {
        unreachableText = text;
        setStatus(text);
    });
    if (opt.connectNow)
        starsClient.connectAndRetry();
}

void RunSession::wireNight()
{
    const auto queued = Qt::QueuedConnection;
    QMetaObject::invokeMethod(&executor, [this, p = opt.night.retake] { executor.setRetakePolicy(p); }, queued);
    connect(&executor, &Exec::retaking, this, &RunSession::noticedRetake, queued);
    connect(&executor, &Exec::entryFailed, this, [this](int position, const QString &reason) {
        const QString text = tr("%1 was given up: %2").arg(entryText(position), reason);
        setStatus(text);
        notify.notify(QStringLiteral("EntryFailed"), position + 1, text);
        watch.noticedEntryFailed(position, reason);
        emit entryFailed(position, reason);
    }, queued);
    // The measured and failed entries under SKIP_FAILED; the end of the run
    // says them with the data.
    connect(&executor, &Exec::runSummary, this, [this](const QString &text) { execSummary = text; }, queued);
    connect(&executor, &Exec::scanEnded, this, [this](int position) { scannedPositions.insert(position); }, queued);
    connect(&executor, &Exec::entryFailed, this, [this](int position) { failedPositions.insert(position); }, queued);
    summaryTimer.setSingleShot(true);
    // A data file may take QUALITY_WAIT_S to appear; then reading it takes a moment.
    summaryTimer.setInterval(int(std::clamp((opt.quality.waitSeconds + 10) * 1000.0, 1000.0, 3600000.0)));
    connect(&summaryTimer, &QTimer::timeout, this, &RunSession::finishWaitingSummary);
    connect(&executor, &Exec::entrySpoiled, &watch, &RunWatch::noticedBeamSpoiled, queued);
    // A retake held until the measurement program runs nothing: the message line says why.
    connect(&executor, &Exec::heldForTarget, this, &RunSession::setStatus, queued);

    // The ring current.
    beam.setPolicy(opt.night.beam);
    if (!opt.night.beamError.isEmpty())
        QTimer::singleShot(0, this, [this] { emit log(opt.night.beamError, Qt::red); });
    connect(&starsClient, &StarsClient::starsIsReady, &beam, &BeamWatch::loggedIn);
    connect(&starsClient, &StarsClient::anyEvent, &beam, &BeamWatch::anyEvent);
    connect(&starsClient, &StarsClient::anyAns, &beam, &BeamWatch::anyAns);
    connect(&beam, &BeamWatch::nodeAbsent, this, [this](const QString &text) { emit log(text, Qt::red); });
    connect(&beam, &BeamWatch::waitingChanged, this, &RunSession::waitingForBeam);
    connect(&beam, &BeamWatch::beamLost, this, [this](double mA) {
        const QString text = tr("Beam lost at %1 (%2 mA)")
                                     .arg(QTime::currentTime().toString(QStringLiteral("hh:mm")))
                                     .arg(QString::number(mA, 'f', 1));
        emit log(text, QColor(255, 140, 0));
        setStatus(text);
        QMetaObject::invokeMethod(&executor, [this] { executor.setBeamPresent(false); }, Qt::QueuedConnection);
        notify.notify(QStringLiteral("BeamLost"), watch.position() + 1, text);
        watch.noticedBeamLost(mA);
    });
    connect(&beam, &BeamWatch::beamReturned, this, [this](double mA) {
        QMetaObject::invokeMethod(&executor, [this] { executor.setBeamPresent(true); }, Qt::QueuedConnection);
        emit log(tr("Beam back at %1 (%2 mA); the run goes on once it has stayed for %3 s")
                         .arg(QTime::currentTime().toString(QStringLiteral("hh:mm")))
                         .arg(QString::number(mA, 'f', 1))
                         .arg(opt.night.beam.settleSeconds),
                 QColor(255, 140, 0));
    });
    connect(&beam, &BeamWatch::beamSettled, this, [this](double mA) {
        QMetaObject::invokeMethod(&executor, [this] { executor.setBeamPresent(true); executor.noticedBeamSettled(); },
                                  Qt::QueuedConnection);
        const QString text = mA >= 0 ? tr("Beam back since %1 (%2 mA)")
                                               .arg(QTime::currentTime().toString(QStringLiteral("hh:mm")))
                                               .arg(QString::number(mA, 'f', 1))
                                     : tr("Beam counts as present");
        emit log(text, Qt::black);
        setStatus(text);
        notify.notify(QStringLiteral("BeamBack"), watch.position() + 1, text);
        watch.noticedBeamBack();
    });

    // STARS_RECONNECT_S: the client logs in again by itself.
    starsClient.setReconnectSeconds(opt.night.reconnectSeconds);

    // PROMPT_OVERDUE_MIN: a prompt nobody answers is told again and again.
    connect(&overdueTimer, &QTimer::timeout, this, &RunSession::promptOverdue);
}

void RunSession::setTimeScale(double scale)
{
    timeScale = scale;
    beam.setTimeScale(scale);
}

QString RunSession::entryText(int position) const
{
    ScheduleEntry e;
    if (position >= 0 && position < runIds.size() && entries.get(runIds.at(position), e) && !e.sampleId.isEmpty())
        return tr("Entry %1 (%2)").arg(position + 1).arg(e.sampleId);
    return tr("Entry %1").arg(position + 1);
}

void RunSession::noticedRetake(int position, int attempt, RetakeReason reason, const QString &detail)
{
    const QString text = tr("%1 is measured again from its beginning (retake %2: %3)")
                                 .arg(entryText(position))
                                 .arg(attempt)
                                 .arg(detail);
    setStatus(text);
    notify.notify(QStringLiteral("Retake"), position + 1, tr("retake %1: %2").arg(attempt).arg(detail));
    watch.noticedRetake(position, detail);
    emit retaking(position, attempt, reason, detail);
}

void RunSession::noticedServerLost()
{
    // Only a connection that was logged in is lost: a refused login is not.
    const bool wasLoggedIn = loggedIn;
    loggedIn = false;
    const bool reconnecting = opt.night.reconnectSeconds > 0;
    if (reconnecting && wasLoggedIn && !serverLostAt.isValid())
        serverLostAt = QDateTime::currentDateTime();
    if (!watch.isRunning()) {
        if (reconnecting && wasLoggedIn)
            emit log(tr("STARS server lost at %1; connecting again every %2 s")
                             .arg(serverLostAt.toString(QStringLiteral("hh:mm")))
                             .arg(opt.night.reconnectSeconds),
                     Qt::red);
        return;
    }
    serverLossInRun = true;
    // A target we cannot hear is not ready.
    QString text = tr("The connection to the STARS server is lost during the run (entry %1, %2); "
                      "no event of the measurement program can arrive until it is back.")
                           .arg(watch.position() + 1)
                           .arg(watch.stageName());
    if (reconnecting)
        text += tr(" Connecting again every %1 s.").arg(opt.night.reconnectSeconds);
    emit log(text, Qt::red);
    setStatus(text);
    link.emitFlag(ExecFlag::TargetReady, false, QString());
}

void RunSession::promptOverdue()
{
    const qint64 minutes = promptsOpenSince.isValid() ? promptsOpenSince.secsTo(QDateTime::currentDateTime()) / 60 : 0;
    notify.notify(QStringLiteral("PromptOverdue"), watch.position() + 1,
                  tr("A prompt has waited for the operator since %1 (%2 min)")
                          .arg(promptsOpenSince.toString(QStringLiteral("hh:mm")))
                          .arg(minutes));
    emit promptsOverdue();
}

RunSession::~RunSession()
{
    close();
}

void RunSession::setStatus(const QString &text)
{
    lastStatus = text;
    emit statusMessage(text);
}

QList<RunSession::Id> RunSession::loadEntries(const QList<ScheduleEntry> &values)
{
    QList<Id> ids;
    ids.reserve(values.size());
    for (const ScheduleEntry &v : values)
        ids << entries.add(v);
    return ids;
}

void RunSession::followRun(const QList<Id> &ids, int from, const QString &scheduleFile, bool resumed)
{
    attempts.clear();
    entryStarts.clear();
    sayQualityProblems();
    watch.runStarting(ids, from, scheduleFile, resumed);
    const QHash<int, QList<double>> estimates = watch.stageEstimates();
    QMetaObject::invokeMethod(&executor, [this, estimates] { executor.setStageEstimates(estimates); },
                              Qt::QueuedConnection);
    QDateTime end = watch.plan().end;
    if (timeScale != 1 && end.isValid()) {
        const QDateTime now = QDateTime::currentDateTime();
        end = now.addMSecs(qint64(double(now.msecsTo(end)) * timeScale));
    }
    runState.noticedRunStart(int(ids.size()), end);
}

QString RunSession::notReadyReason() const
{
    if (!starsClient.isConnected())
        return tr("Not connected to the STARS server.");
    if (!targetPresent)
        return tr("The measurement program %1 is not on the server.").arg(opt.targetName);
    return QString();
}

void RunSession::noticedWaitFlag(ExecFlag flag, bool on)
{
    // Only the waits that end with an event of the measurement program.
    if (!on || !watch.isRunning())
        return;
    if (flag != ExecFlag::MainThMoving && flag != ExecFlag::SHolderMoving && flag != ExecFlag::DarkMeasuring
        && flag != ExecFlag::InXAFSMeas)
        return;
    const QString why = notReadyReason();
    if (why.isEmpty())
        return;
    ScheduleEntry e;
    const int at = watch.position();
    QString sample;
    if (at >= 0 && at < runIds.size() && entries.get(runIds.at(at), e))
        sample = e.sampleId;
    const QString text = tr("Entry %1 (%2), %3: a wait for the measurement program begins, but: %4 "
                            "It cannot end until the measurement program is back.")
                                 .arg(at + 1)
                                 .arg(sample, watch.stageName(), why);
    emit log(text, Qt::red);
    setStatus(text);
}

void RunSession::start(const QList<Id> &ids, const QString &scheduleFile)
{
    finishWaitingSummary();
    clearRunCounts();
    runIds = ids;
    stopping = false;
    summaryText.clear();
    serverLossInRun = false;
    followRun(ids, 0, scheduleFile, false);
    setStatus(recordingText);
    emit startExec(ids);
}

void RunSession::stop()
{
    // STOP_CMDS, if any, tell the measurement program; without them its scan
    // goes on.
    for (const QString &line : std::as_const(opt.stopCmds))
        sendStartUpLine(line);
    stopping = true;
    watch.stopRequested();
    emit stopExec(true);
}

void RunSession::stopAfterEntry()
{
    if (!watch.isRunning())
        return;
    watch.stopAfterEntryRequested();
    runState.noticedStopRequest();
    emit log(tr("The run stops when entry %1 ends.").arg(watch.position() + 1), Qt::blue);
    emit stopAfterEntryAsked(watch.position());
    emit stopAfterEntryExec();
}

bool RunSession::remoteStop(const AMsg &msg)
{
    const bool after = msg.msg == QLatin1String("RemoteStopAfterEntry");
    if (!after && msg.msg != QLatin1String("RemoteStop"))
        return false;
    // Who pressed it and from where, as the sending node says: "USER ADDRESS".
    const QString who = msg.params.value(0).left(64);
    const QString where = msg.params.value(1).left(64);
    if (!opt.remoteControlNodes.contains(msg.fromNode)) {
        starsClient.sendAns(msg, QStringLiteral("Er: Remote control refused"));
        emit log(tr("Refused %1 from %2: the node is not in REMOTE_CONTROL_NODES").arg(msg.msg, msg.fromNode),
                 Qt::red);
        return true;
    }
    if (!watch.isRunning()) {
        starsClient.sendAns(msg, QStringLiteral("Er: No run"));
        return true;
    }
    // The record keeps the line: node, user, address and the time.
    watch.noticedEvent(msg.line);
    emit log(after ? tr("Stop after this entry from %1 (user %2 at %3)").arg(msg.fromNode, who, where)
                   : tr("Stop from %1 (user %2 at %3)").arg(msg.fromNode, who, where),
             Qt::blue);
    starsClient.sendAns(msg, QStringLiteral("Ok:"));
    if (after)
        stopAfterEntry();
    else
        stop();
    return true;
}

void RunSession::abort()
{
    emit stopExec(false);
}

void RunSession::resume(Exec::ResumeMode mode, const QList<Id> &ids, const QString &scheduleFile)
{
    finishWaitingSummary();
    summaryText.clear();
    stopping = false;
    if (!watch.isRunning()) {
        // No run of this session was cut off (none began, or the last one
        // finished): the executor has nothing to go on with, and nothing is
        // recorded as a run.
        if (watch.lastOutcome() < 0 || watch.lastOutcome() == RunRecord::Finished) {
            setStatus(tr("There is no interrupted run to resume; Start runs the schedule."));
            emit resumeExec(mode);
            return;
        }
        runIds = ids;
        followRun(ids, qMax(0, watch.position() + (mode == Exec::FromNext ? 1 : 0)), scheduleFile, true);
    }
    emit resumeExec(mode);
}

void RunSession::resumeRun(qint64 runId, const QList<Id> &ids, int position, const QString &scheduleFile)
{
    finishWaitingSummary();
    clearRunCounts();
    summaryText.clear();
    runIds = ids;
    stopping = false;
    watch.setResumesRun(runId);
    followRun(ids, position, scheduleFile, true);
    setStatus(recordingText);
    emit resumeRunExec(ids, position);
}

void RunSession::acknowledgePrompt(PromptType type)
{
    QMetaObject::invokeMethod(&executor, [this, type] { executor.noticedPromptOk(type); }, Qt::QueuedConnection);
    watch.noticedPromptOk(type);
}

void RunSession::setPromptsOpen(int count)
{
    QMetaObject::invokeMethod(&executor, [this, count] { executor.noticedPrompterStat(count); },
                              Qt::QueuedConnection);
    runState.noticedPrompterStat(count);
    const double minutes = opt.night.promptOverdueMinutes;
    if (count <= 0 || minutes <= 0) {
        overdueTimer.stop();
        promptsOpenSince = QDateTime();
    } else if (!overdueTimer.isActive()) {
        promptsOpenSince = QDateTime::currentDateTime();
        // A simulator's minutes are shorter; never a timer that spins.
        const double scale = timeScale > 0 ? timeScale : 1;
        overdueTimer.start(int(std::clamp(minutes * 60000 * scale, 10.0, 86400000.0)));
    }
}

void RunSession::close()
{
    // The whole end, the record's last batch or its spill included, takes
    // at most this long, however often it is called.
    QDeadlineTimer closing(closeTimeoutMs);
    // The checks are dropped below: the end of the run is said with what came.
    finishWaitingSummary();
    if (checkThread.isRunning()) {
        // The checker's timer dies in its own thread, then the thread ends;
        // checks still waiting for their files are dropped.
        QMetaObject::invokeMethod(
                &checker,
                [this] {
                    checker.stop();
                    checkThread.quit();
                },
                Qt::QueuedConnection);
        checkThread.wait();
    }
    checksClosed = true;
    if (execThread.isRunning()) {
        if (watch.isRunning()) {
            // Where the run was, so that it can be resumed by hand after a restart.
            emit log(tr("The run was interrupted at entry %1, stage \"%2\"; after a restart, load the "
                        "schedule and run it again from that entry (Resume with This(Begin)).")
                             .arg(watch.position() + 1)
                             .arg(watch.stageName()),
                     Qt::red);
            watch.runInterrupted();
        }
        // Stop a run first, inside the executor's thread, so that its timer
        // dies stopped; then leave that thread's loop.
        QMetaObject::invokeMethod(
                &executor,
                [this] {
                    executor.stop(false);
                    execThread.quit();
                },
                Qt::QueuedConnection);
        execThread.wait();
    }
    if (record.isOpen())
        record.close(int(qMax<qint64>(0, closing.remainingTime())));
}

void RunSession::sendStartUpLine(const QString &line)
{
    QString to;
    const QString cmd = takeItem(line, to);
    starsClient.sendCmd(QString(), to, cmd);
}

void RunSession::starsIsReady()
{
    loggedIn = true;
    if (!unreachableText.isEmpty() && lastStatus == unreachableText)
        setStatus(tr("Connected to the STARS server at %1:%2").arg(starsClient.host(), starsClient.port()));
    unreachableText.clear();
    if (serverLostAt.isValid()) {
        const QString text = tr("STARS server lost at %1; back after %2 s")
                                     .arg(serverLostAt.toString(QStringLiteral("hh:mm")))
                                     .arg(qMax<qint64>(0, serverLostAt.secsTo(QDateTime::currentDateTime())));
        serverLostAt = QDateTime();
        emit log(text, Qt::black);
        setStatus(text);
    }
    starsClient.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("listnodes"));
    starsClient.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("flgon %1").arg(opt.targetName));
    for (const QString &line : std::as_const(opt.initCmdsOnStars))
        sendStartUpLine(line);
}

void RunSession::targetIsReady()
{
    targetPresent = true;
    starsClient.sendCmd(QString(), targetCh, QStringLiteral("RemoteOn"));
    for (const QString &line : std::as_const(opt.initCmdsOnTarget))
        sendStartUpLine(line);
    link.emitFlag(ExecFlag::TargetReady, true, QString());
    // RemoteOn and the start-up commands have gone out: a wait cut off by
    // the loss of the server or of the target ends here.
    if (serverLossInRun) {
        serverLossInRun = false;
        QMetaObject::invokeMethod(&executor, [this] { executor.noticedServerBack(); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
                &executor,
                [this] {
                    executor.noticedTargetBack();
                    executor.noticedTargetFound();
                },
                Qt::QueuedConnection);
    }
}

void RunSession::anyAsk(const AMsg &msg)
{
    if (remoteStop(msg))
        return;
    starsClient.sendAns(msg, QStringLiteral("Er: Unknown Command"));
    emit log(QStringLiteral("**** Er: %1").arg(msg.msg), Qt::black);
}

void RunSession::sayQualityProblems()
{
    if (!opt.quality.enabled())
        return;
    if (!qualityProblemsSaid) {
        qualityProblemsSaid = true;
        for (const QString &p : std::as_const(opt.quality.problems))
            emit log(tr("Data check: %1").arg(p), Qt::red);
    }
    if (!QFileInfo(opt.quality.dataDir).isDir())
        emit log(tr("Data check: DATA_DIR %1 is not a folder; each scan's file will be reported missing.")
                         .arg(QDir::toNativeSeparators(opt.quality.dataDir)),
                 Qt::red);
}

int RunSession::dataChecksPending() const
{
    int n = 0;
    for (const PendingCheck &c : checks)
        n += c.position >= 0 ? 1 : 0;
    return n;
}

QString RunSession::dataFilePath(const ScheduleEntry &entry) const
{
    if (!opt.quality.enabled())
        return QString();
    // Only the name: a data file name never leads out of DATA_DIR.
    const QString name = QFileInfo(entry.dataFile.trimmed()).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return QDir(opt.quality.dataDir).filePath(name);
}

QualityJob RunSession::jobFor(const ScheduleEntry &entry) const
{
    QualityJob job;
    job.path = dataFilePath(entry);
    const aAtom atom = entry.targetElement();
    job.element = atom.number > 0 ? atom.symbol : entry.targetElm;
    job.edge = xrayDataBase().edgeNames.value(entry.targetEdgeIndex());
    // Position 1 of the mode list is fluorescence, as in the mode codes.
    job.mode = entry.measMode == 1 ? MeasureMode::Fluorescence : MeasureMode::Transmission;
    job.dSpacing = entry.d;
    job.waitSeconds = opt.quality.waitSeconds;
    job.columns = opt.quality.columns;
    job.thresholds = opt.quality.thresholds;
    job.within = opt.quality.dataDir;
    return job;
}

bool RunSession::startChecker()
{
    if (checksClosed)
        return false;
    if (!checkThread.isRunning()) {
        checker.moveToThread(&checkThread);
        checkThread.start();
    }
    return true;
}

void RunSession::noticedScanEnded(int position)
{
    if (!opt.quality.enabled())
        return;
    const Id id = runIds.value(position);
    ScheduleEntry e;
    // An entry gone from the store has no file to look for: reported missing at once.
    QualityJob job;
    if (id && entries.get(id, e)) {
        job = jobFor(e);
        if (job.path.isEmpty()) {
            // No name given: the measurement program named the file itself.
            job.newestIn = opt.quality.dataDir;
            job.newerThanMs = entryStarts.value(position) - fileClockSlackMs;
        }
    }
    job.entryId = ++lastJob;
    job.attempt = attempts.value(position, 1);
    checks.insert(job.entryId, {position, id, job.attempt, QString()});
    if (!startChecker())
        return;
    QMetaObject::invokeMethod(&checker, [this, job] { checker.check(job); }, Qt::QueuedConnection);
}

void RunSession::readSpectrum(const QString &path, const ScheduleEntry &entry, const QString &title)
{
    QualityJob job = jobFor(entry);
    job.path = path;
    // A file the operator names (from the history or a dialog) may lie anywhere.
    job.within.clear();
    job.waitSeconds = 0;
    job.entryId = ++lastJob;
    checks.insert(job.entryId, {-1, 0, 0, title});
    if (!startChecker())
        return;
    QMetaObject::invokeMethod(&checker, [this, job] { checker.check(job); }, Qt::QueuedConnection);
}

void RunSession::noticedCheck(const QualityJob &job, const QualityResult &result)
{
    const auto it = checks.constFind(job.entryId);
    if (it == checks.constEnd())
        return;
    const PendingCheck c = *it;
    checks.erase(it);
    if (c.position < 0) {
        // A look at a stored file waits for nothing: it is there or not.
        QualityResult shown = result;
        if (shown.verdict == QualityVerdict::Missing && !job.path.isEmpty())
            shown.reasons = QStringList{tr("data file not found: %1").arg(QDir::toNativeSeparators(job.path))};
        emit spectrumRead(c.title, shown);
        return;
    }
    watch.noticedDataChecked(c.position, c.attempt, recordOf(result));
    // The latest attempt's verdict is the entry's.
    dataVerdicts.insert(c.position, result.verdict);
    emit dataChecked(c.position, c.id, result);

    ScheduleEntry e;
    entries.get(c.id, e);
    const QString file = QFileInfo(job.path).fileName();
    const bool poor = result.verdict == QualityVerdict::Poor || result.verdict == QualityVerdict::Bad;
    const QString reasons = result.reasons.join(QStringLiteral("; "));
    QString text = tr("Entry %1 (%2), data file %3: %4")
                           .arg(c.position + 1)
                           .arg(e.sampleId, file.isEmpty() ? tr("(none)") : file, verdictName(result.verdict));
    if (!reasons.isEmpty())
        text += QStringLiteral(": ") + reasons;
    emit log(text, result.verdict == QualityVerdict::Good ? QColor(Qt::black)
                         : result.verdict == QualityVerdict::Poor ? QColor(255, 128, 0)
                                                                  : QColor(Qt::red));
    if (poor)
        notify.notify(QStringLiteral("PoorData"), c.position + 1,
                      tr("%1 (%2) %3: %4").arg(e.sampleId, file, verdictName(result.verdict), reasons));
    if (summaryWaits && !checksOfRunPending())
        finishWaitingSummary();
    if (opt.quality.retakePoor) {
        const bool bad = result.verdict == QualityVerdict::Bad;
        QMetaObject::invokeMethod(
                &executor, [this, c, bad, reasons] { executor.noticedDataChecked(c.position, bad, reasons); },
                Qt::QueuedConnection);
    }
}

bool RunSession::checksOfRunPending() const
{
    for (const PendingCheck &c : checks) {
        if (c.position >= 0)
            return true;
    }
    return false;
}

void RunSession::clearRunCounts()
{
    execSummary.clear();
    scannedPositions.clear();
    failedPositions.clear();
    errorPositions.clear();
    dataVerdicts.clear();
}

namespace {

// " (entry 17)", " (entries 4, 11)", or nothing.
QString entriesText(const QList<int> &positions)
{
    if (positions.isEmpty())
        return QString();
    QStringList numbers;
    for (int p : positions)
        numbers << QString::number(p + 1);
    return positions.size() == 1 ? RunSession::tr(" (entry %1)").arg(numbers.first())
                                 : RunSession::tr(" (entries %1)").arg(numbers.join(QStringLiteral(", ")));
}

} // namespace

QString RunSession::composeRunSummary(const QDateTime &at) const
{
    QString text = execSummary;
    if (text.isEmpty()) {
        const QSet<int> given = failedPositions | (errorPositions - scannedPositions);
        QList<int> failed = given.values();
        std::sort(failed.begin(), failed.end());
        const int measured = int((scannedPositions - given).size());
        text = tr("Run finished at %1: %2 measured, %3 failed")
                       .arg(at.toString(QStringLiteral("hh:mm")))
                       .arg(measured)
                       .arg(failed.size())
                + entriesText(failed);
    }
    if (!opt.quality.enabled())
        return text;
    // The record's words, whatever the window shows.
    QMap<int, QString> verdicts;
    for (auto it = dataVerdicts.cbegin(); it != dataVerdicts.cend(); ++it) {
        const char *word = "bad";
        switch (it.value()) {
        case QualityVerdict::Good: word = "good"; break;
        case QualityVerdict::Poor: word = "poor"; break;
        case QualityVerdict::Bad: word = "bad"; break;
        case QualityVerdict::Missing: word = "missing"; break;
        case QualityVerdict::Unreadable: word = "unreadable"; break;
        }
        verdicts.insert(it.key() + 1, QString::fromLatin1(word));
    }
    text += QStringLiteral("; ") + HistoryListing::dataText(verdicts);
    QList<int> unchecked;
    for (const PendingCheck &c : checks) {
        if (c.position >= 0 && !dataVerdicts.contains(c.position) && !unchecked.contains(c.position))
            unchecked << c.position;
    }
    std::sort(unchecked.begin(), unchecked.end());
    if (!unchecked.isEmpty())
        text += tr(", %1 not checked").arg(unchecked.size()) + entriesText(unchecked);
    return text;
}

void RunSession::sayRunSummary()
{
    summaryText = composeRunSummary(QDateTime::currentDateTime());
    emit log(summaryText, Qt::black);
    setStatus(summaryText);
    // The RunFinished notice carries it.
    runState.setRunSummary(summaryText);
}

void RunSession::finishWaitingSummary()
{
    if (!summaryWaits)
        return;
    summaryWaits = false;
    summaryTimer.stop();
    sayRunSummary();
    runState.noticedFinished(true);
}
