#include "exec.h"

#include "execdebug.h"
#include "blockfile.h"
#include "settings.h"
#include "optiontables.h"
#include "setupchecks.h"
#include "starsclient.h"
#include "units.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTime>

#include <cmath>
#include <QTimer>

Exec::Exec(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<PromptType>();
    qRegisterMetaType<Exec::ResumeMode>();
    qRegisterMetaType<AMsg>();
    qRegisterMetaType<aAtom>();
    qRegisterMetaType<ExecFlag>();
    qRegisterMetaType<RetakeReason>();
    qRegisterMetaType<ScheduleStore::Id>("ScheduleStore::Id");
}

Exec::~Exec() = default;

RetakePolicy RetakePolicy::fromConfig()
{
    const Settings &s = settings();
    RetakePolicy p;
    p.onError = s.retakeOnError;
    p.delaySeconds = s.retakeDelayS;
    p.skipFailed = s.skipFailed;
    p.onTargetRestart = s.retakeOnTargetRestart;
    p.scanEndWaitSeconds = s.retakeScanEndWaitS ? *s.retakeScanEndWaitS : -1;
    return p;
}

bool Exec::read(int position, ScheduleEntry &e) const
{
    if (!store || position < 0 || position >= ss.size())
        return false;
    return store->get(ss.at(position), e);
}

void Exec::loadBlockFile(ScheduleEntry &e)
{
    // Read fresh at every run: the file may have been edited on disk since.
    QString reason;
    switch (::loadBlockFile(e, e.blockDefFile, &reason)) {
    case BlockFileRead::Loaded:
        if (store) {
            store->set(ss.at(ExecP), e);
            emit entryLoaded(ss.at(ExecP));
        }
        break;
    case BlockFileRead::Data9809:
        break;
    case BlockFileRead::Unreadable:
    case BlockFileRead::Refused:
        emit log(tr("ExecP = %1, Block definition file [%2] cannot be used (%3); "
                    "the entry's own blocks are sent.")
                         .arg(QString::number(ExecP), e.blockDefFile, reason),
                 QColor(255, 0, 0));
        break;
    }
}

void Exec::setFlag(ExecFlag flag, bool f)
{
    if (f)
        flags |= bit(flag);
    else
        flags &= ~bit(flag);
    emit flagChanged(flag, f);
}

void Exec::send(const QString &cmd)
{
    emit sendCmd(QString(), targetCh, cmd);
}

bool Exec::waiting() const
{
    static const quint32 waitingBits = [] {
        quint32 bits = 0;
        for (int i = 0; i < execFlagCount; ++i) {
            if (isWaitingFlag(ExecFlag(i)))
                bits |= bit(ExecFlag(i));
        }
        return bits;
    }();
    return flags & waitingBits;
}

void Exec::startOneSchedule()
{
    if (inStartOne) {
        startAgain = true;
        return;
    }
    inStartOne = true;
    do {
        startAgain = false;
        startOne();
    } while (startAgain);
    inStartOne = false;
}

void Exec::startOne()
{
    if (ExecP >= ss.size()) {
        if (policy.skipFailed)
            emit runSummary(summary());
        stop(true);
        return;
    }
    if (!read(ExecP, cur) || !cur.exec) {
        ExecP++;
        emit execNext();
        return;
    }
    emit executing(ExecP);
    scanReported = false;
    awaitingDataCheck = false;
    setFlag(ExecFlag::ErrStartingXafsMeas, false);
    emit errMsg(QString());
    setFlag(ExecFlag::ErrSHolderMove, false);
    ExecStage = EntryStage::Initialize;
    if (execTimer)
        execTimer->start();
}

void Exec::oneScheduleFinished()
{
    if (stoppedAfterEntry())
        return;
    ExecP++;
    emit execNext();
}

void Exec::changeSetupICGases(const aAtom &na, const aAtom &oa, int nCore, int oCore)
{
    setICGasesChanging(true);
    emit newPrompt(icGasesPromptText(na, oa, nCore, oCore), ChangeICGases);
}

void Exec::ICGasesChanged()
{
    setICGasesChanging(false);
}

void Exec::changeSetupHOCMMode(int nMode, int oMode)
{
    setHOCMModeChanging(true);
    emit newPrompt(hocModePromptText(nMode, oMode), ChangeHOCMMode);
}

void Exec::HOCMModeChanged()
{
    setHOCMModeChanging(false);
}

void Exec::changeSetupMonoMode(int nMode, int oMode)
{
    setMonoModeChanging(true);
    emit newPrompt(monoModePromptText(nMode, oMode), ChangeMonoMode);
}

void Exec::MonoModeChanged()
{
    setMonoModeChanging(false);
}

void Exec::ticExec()
{
    QElapsedTimer clock;
    clock.start();
    // Measured on ticks that do work only; a held-back tick returns at once.
    struct TickMeter {
        QElapsedTimer &clock;
        std::atomic<qint64> &max;
        ~TickMeter()
        {
            const qint64 ns = clock.nsecsElapsed();
            if (ns > max.load(std::memory_order_relaxed))
                max.store(ns, std::memory_order_relaxed);
        }
    };

    if (retakePending) {
        if (idleUnknown)
            pollTargetIdle();
        if (retakeDue())
            retake();
        return;
    }
    if (waiting()) {
        checkStall();
        return;
    }
    if (awaitingDataCheck)
        return;
    if (beamSpoiled && running) {
        // The dark measurement or the scan saw the beam go: its data are no
        // good, whatever the measurement program said.
        scheduleRetake(RetakeReason::BeamLoss, tr("beam lost during the measurement"), 0);
        return;
    }
    if (heldForBeam())
        return;
    if (waitClock.isValid())
        waitClock.invalidate();
    if (ExecP < 0 || ExecP >= ss.size())
        return;
    TickMeter meter{clock, maxTick};

    const bool first = ExecP == 0;
    // Each stage sees the entries as they are now: the operator may edit
    // them while the run goes on.
    read(ExecP, cur);
    if (first)
        prev = cur;
    else
        read(ExecP - 1, prev);
    // A control character would end or corrupt the command line it goes in.
    // Checked at every stage that sends: the operator may edit the entry meanwhile.
    if (const QString field = ExecStage != EntryStage::OneMeasEnd ? cur.sentFieldWithControlCharacter() : QString(); !field.isEmpty()) {
        emit log(tr("ExecP = %1, %2 holds a control character; nothing more of the entry is sent "
                    "and the run stops.").arg(QString::number(ExecP), field),
                 QColor(255, 0, 0));
        qCWarning(lcExec) << "entry" << ExecP << "has a control character in" << field;
        stop(false);
        return;
    }
    // A line longer than the server takes would cost the connection.
    if (const QString field = ExecStage != EntryStage::OneMeasEnd ? cur.sentFieldTooLong() : QString(); !field.isEmpty()) {
        emit log(tr("ExecP = %1, %2 is longer than a command line carries (%3 characters); nothing more of "
                    "the entry is sent and the run stops.")
                         .arg(QString::number(ExecP), field)
                         .arg(ScheduleEntry::maxSentTextLength),
                 QColor(255, 0, 0));
        qCWarning(lcExec) << "entry" << ExecP << "has too long a text in" << field;
        stop(false);
        return;
    }

    emit currentStage(stageName(ExecStage));
    emit stageAt(ExecP, int(ExecStage), stageName(ExecStage));
    // Past the prompts: the operator has acknowledged the entry's set-up.
    if (ExecStage == EntryStage::MoveMonoAndHolder) {
        setupPosition = ExecP;
        setupEntry = askedSetup;
    }

    if (ExecStage == EntryStage::Initialize) {
        if (elementBeyondTable(cur)) {
            // A number beyond the element table: there is no atom to select,
            // and the measurement program must not get one at random.
            emit log(tr("ExecP = %1, Target Element is beyond the element table; "
                        "the entry is not measured.").arg(ExecP),
                     QColor(255, 0, 0));
            qCWarning(lcExec) << "entry" << ExecP << "has an element beyond the table";
            stop(false);
            return;
        }
        bool kept = false;
        if (keepSetup) {
            // An automatic retake: the set-up the operator acknowledged for
            // this entry stands unless the entry was edited since.
            keepSetup = false;
            const SetupChanges k = setupChanges(cur, setupEntry, false);
            kept = setupPosition == ExecP && !k.icGases && !k.hocMode && !k.monoMode;
            if (kept)
                emit log(tr("ExecP = %1, set-up kept: it was acknowledged and nothing has changed it since; "
                            "no prompt").arg(ExecP),
                         QColor(255, 140, 0));
            else
                emit log(tr("ExecP = %1, the entry's set-up changed since it was acknowledged; "
                            "its prompts are asked again").arg(ExecP),
                         QColor(255, 0, 0));
        }
        const SetupChanges c = kept ? SetupChanges{} : setupChanges(cur, prev, first);
        if (!kept)
            askedSetup = cur;
        if (c.icGases)
            changeSetupICGases(cur.targetElement(), prev.targetElement(), c.newEdge, c.oldEdge);
        if (c.hocMode)
            changeSetupHOCMMode(c.newHocMode, c.oldHocMode);
        if (c.monoMode)
            changeSetupMonoMode(c.newMonoMode, c.oldMonoMode);
    }
    if (ExecStage == EntryStage::OneMeasEnd) {
        if (!scanReported) {
            scanReported = true;
            emit scanEnded(ExecP);
            if (dataCheckRetakes) {
                awaitingDataCheck = true;
                return;
            }
        }
        measuredCount++;
        if (stoppedAfterEntry())
            return;
        ExecP++;
        emit execNext();
        return;
    }

    // The entry's stages as described once: what each sends, which flags it
    // raises, and whether the next one follows in the same tick.
    for (;;) {
        if (ExecStage == EntryStage::SettingBlocks && blockDefTypeOf(cur) == BlockDefType::DefinitionFile)
            loadBlockFile(cur);
        const StageStep step = stageStep(ExecStage, {cur, prev, first, ExecP, blockNum});
        for (const StageAction &a : step.actions) {
            switch (a.kind) {
            case StageAction::Send:
                send(a.text);
                break;
            case StageAction::Raise:
                setFlag(a.flag, true);
                break;
            case StageAction::Log:
                // What the entry changes: ordinary news, not an error.
                emit log(a.text, QColor(Qt::black));
                break;
            }
        }
        ExecStage = step.next;
        if (!step.sameTick)
            break;
    }
}

void Exec::showExecStat(bool f)
{
    emit statusPanelShown(f);
}

void Exec::setTargetIsReady(bool f)
{
    setFlag(ExecFlag::TargetReady, f);
}

void Exec::setMainThIsMoving(bool f)
{
    setFlag(ExecFlag::MainThMoving, f);
}

void Exec::setSHolderIsMoving(bool f)
{
    setFlag(ExecFlag::SHolderMoving, f);
}

void Exec::setICGasesChanging(bool f)
{
    setFlag(ExecFlag::ICGasesChanging, f);
}

void Exec::setHOCMModeChanging(bool f)
{
    setFlag(ExecFlag::HOCMChanging, f);
}

void Exec::setMonoModeChanging(bool f)
{
    setFlag(ExecFlag::MonoChanging, f);
}

void Exec::setInDarkMeas(bool f)
{
    setFlag(ExecFlag::DarkMeasuring, f);
}

void Exec::setInXafsMeas(bool f)
{
    setFlag(ExecFlag::InXAFSMeas, f);
}

void Exec::setErrStartingXAFSMeas(bool f, const QString &msg)
{
    setFlag(ExecFlag::ErrStartingXafsMeas, f);
    emit errMsg(msg);
    if (f) {
        setInXafsMeas(false);
        if (!entryError(QStringLiteral("EvErrStartXAFSMeas:") + msg))
            stop(false);
    }
}

void Exec::setErrRemote(bool f, const QString &msg)
{
    const bool inWait = running && waitingForTarget();
    setFlag(ExecFlag::ErrRemote, f);
    emit errRemoteMsg(msg);
    // The refused command's wait would never end: under a retake policy the
    // entry is measured again; otherwise the error is only shown.
    // A refusal because a scan is already running waits for it in any case.
    if (f && inWait && (policy.onError > 0 || policy.skipFailed || busyRefusal(msg)))
        entryError(QStringLiteral("EvErrRemote:") + msg);
}

void Exec::setErrSHolderMove(bool f, const QString &msg)
{
    Q_UNUSED(msg)
    setFlag(ExecFlag::ErrSHolderMove, f);
    if (f) {
        setSHolderIsMoving(false);
        if (!entryError(QStringLiteral("EvErrChangerMove:") + msg))
            stop(false);
    }
}

void Exec::setBusyAskingBlockNum(bool f)
{
    setFlag(ExecFlag::BusyAskingBlockNum, f);
}

void Exec::setReceivedBlockNum(int blockNum)
{
    this->blockNum = blockNum;
    setBusyAskingBlockNum(false);
}

void Exec::setFlagByEvent(ExecFlag flag, bool f, const QString &text)
{
    switch (flag) {
    case ExecFlag::ErrStartingXafsMeas:
        setErrStartingXAFSMeas(f, text);
        break;
    case ExecFlag::ErrRemote:
        setErrRemote(f, text);
        break;
    case ExecFlag::ErrSHolderMove:
        setErrSHolderMove(f, text);
        break;
    default:
        setFlag(flag, f);
        break;
    }
}

void Exec::setup(StarsClient *s, const QString &targetCh)
{
    this->s = s;
    this->targetCh = targetCh;

    if (s) {
        connect(this, &Exec::sendOk, s, &StarsClient::sendOk, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendAns, s, &StarsClient::sendAns, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendEvent, s, &StarsClient::sendEvent, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendCmdV, s, &StarsClient::sendCmdV, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendCmd, s, &StarsClient::sendCmd, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }

    running = false;
    ExecP = 0;
    ExecStage = EntryStage::Initialize;

    // setup may run again: connect once only.
    connect(this, &Exec::execNext, this, &Exec::startOneSchedule,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));

    setTargetIsReady(false);
    setSHolderIsMoving(false);
    setMainThIsMoving(false);
    setInXafsMeas(false);
    setErrStartingXAFSMeas(false, QString());
    setBusyAskingBlockNum(false);

    blockNum = 1;

    if (!execTimer) {
        execTimer = new QTimer(this);
        execTimer->setInterval(10);
        // Every free tick moves the machine on: keep the ticks on time.
        execTimer->setTimerType(Qt::PreciseTimer);
        connect(execTimer, &QTimer::timeout, this, &Exec::ticExec);
    }
}

void Exec::start(const QList<ScheduleStore::Id> &ids)
{
    startAt(ids, 0);
}

void Exec::resumeRun(const QList<ScheduleStore::Id> &ids, int position)
{
    startAt(ids, qBound(0, position, int(ids.size())));
}

void Exec::startAt(const QList<ScheduleStore::Id> &ids, int position)
{
    if (running)
        return;
    running = true;
    ss = ids;
    ExecP = position;
    if (!policyGiven)
        policy = RetakePolicy::fromConfig();
    retakes.clear();
    awaitingDataCheck = false;
    setupPosition = -1;
    keepSetup = false;
    idleUnknown = false;
    measuredCount = 0;
    failedPositions.clear();
    beamSpoiled = false;
    setFlag(ExecFlag::ErrStartingXafsMeas, false);
    emit errMsg(QString());
    emit execNext();
}

void Exec::stopAfterEntry()
{
    if (running)
        stopAfterCurrent = true;
}

bool Exec::stoppedAfterEntry()
{
    if (!stopAfterCurrent)
        return false;
    // ExecP stays at the entry that ended: Resume from the next goes on after it.
    stop(true);
    return true;
}

void Exec::stop(bool ok)
{
    stopAfterCurrent = false;
    if (!running)
        return;
    running = false;
    // The operator's Stop cancels a retake still to come.
    retakePending = false;
    keepSetup = false;
    idleUnknown = false;
    if (execTimer)
        execTimer->stop();
    emit currentStage(stageName(EntryStage::NotInExec));
    emit finished(ok);
}

void Exec::resume(Exec::ResumeMode mode)
{
    if (running)
        return;
    // The operator is there: a resumed entry asks its prompts as ever.
    keepSetup = false;
    switch (mode) {
    case FromNext:
        ExecStage = EntryStage::Initialize;
        setInXafsMeas(false);
        ExecP++;
        break;
    case FromInit:
        ExecStage = EntryStage::Initialize;
        setInXafsMeas(false);
        break;
    case FromHere:
        break;
    }
    running = true;
    emit execNext();
}

void Exec::noticedPrompterStat(int count)
{
    // A retake never starts while the operator has a prompt open.
    openPrompts = count;
}

bool Exec::promptOpen() const
{
    return openPrompts > 0 || flag(ExecFlag::ICGasesChanging) || flag(ExecFlag::HOCMChanging)
            || flag(ExecFlag::MonoChanging);
}

bool Exec::heldForBeam() const
{
    if (beamPresent && beamSettled)
        return false;
    // Moves may go on; the scan settings, the dark measurement and Start wait.
    return ExecStage >= EntryStage::SelectingMode && ExecStage <= EntryStage::InMeas;
}

void Exec::clearTargetWaits()
{
    // The events these waits expect will not come from a program that
    // failed or restarted.
    for (ExecFlag f : {ExecFlag::MainThMoving, ExecFlag::SHolderMoving, ExecFlag::DarkMeasuring,
                       ExecFlag::InXAFSMeas, ExecFlag::BusyAskingBlockNum}) {
        if (flag(f))
            setFlag(f, false);
    }
}

bool Exec::entryError(const QString &reason)
{
    if (!running)
        return false;
    if (retakePending)
        return true;   // one retake for one failure
    // The program is busy, the entry is not at fault: it waits and tries again.
    if (busyRefusal(reason))
        return retakeWhenIdle(reason);
    if (retakes.value(ExecP).value(int(RetakeReason::Error)) < policy.onError) {
        clearTargetWaits();
        scheduleRetake(RetakeReason::Error, reason, policy.delaySeconds);
        return true;
    }
    if (policy.skipFailed) {
        failEntry(reason);
        return true;
    }
    return false;
}

void Exec::scheduleRetake(RetakeReason reason, const QString &detail, double delaySeconds)
{
    retakePending = true;
    pendingReason = reason;
    pendingDetail = detail;
    retakeDelay = delaySeconds;
    retakeClock.start();
    beamSpoiled = false;
    if (execTimer && !execTimer->isActive())
        execTimer->start();
}

bool Exec::retakeDue() const
{
    if (retakeClock.elapsed() < qint64(retakeDelay * 1000))
        return false;
    if (promptOpen() || waiting() || idleUnknown)
        return false;
    if (pendingReason == RetakeReason::BeamLoss && !(beamPresent && beamSettled))
        return false;
    return true;
}

void Exec::retake()
{
    retakePending = false;
    const int attempt = ++retakes[ExecP][int(pendingReason)];
    // Nobody may be there to answer a prompt: the set-up acknowledged for
    // this entry is kept when nothing has changed it since.
    ScheduleEntry now;
    keepSetup = false;
    if (setupPosition == ExecP && read(ExecP, now)) {
        const SetupChanges k = setupChanges(now, setupEntry, false);
        keepSetup = !k.icGases && !k.hocMode && !k.monoMode;
    }
    const QString detail = keepSetup ? tr("%1; set-up kept").arg(pendingDetail) : pendingDetail;
    emit retaking(ExecP, attempt, pendingReason, detail);
    emit log(tr("ExecP = %1, measured again from its beginning (retake %2: %3)")
                     .arg(QString::number(ExecP), QString::number(attempt), detail),
             QColor(255, 140, 0));
    // From its beginning: stage 0 compares it with its neighbour again,
    // unless the set-up is kept.
    emit execNext();
}

void Exec::failEntry(const QString &reason)
{
    clearTargetWaits();
    failedPositions << ExecP;
    emit entryFailed(ExecP, reason);
    emit log(tr("ExecP = %1, given up: %2").arg(QString::number(ExecP), reason), QColor(255, 0, 0));
    if (stoppedAfterEntry())
        return;
    ExecP++;
    emit execNext();
}

QString Exec::summary() const
{
    QString text = tr("Run finished at %1: %2 measured, %3 failed")
                           .arg(QTime::currentTime().toString(QStringLiteral("hh:mm")))
                           .arg(measuredCount)
                           .arg(failedPositions.size());
    if (!failedPositions.isEmpty()) {
        QStringList numbers;
        for (int p : failedPositions)
            numbers << QString::number(p + 1);
        text += tr(" (entries %1)").arg(numbers.join(QStringLiteral(", ")));
    }
    return text;
}

void Exec::noticedTargetBack()
{
    if (!policy.onTargetRestart || !running || retakePending || !waitingForTarget())
        return;
    // The program may only have lost its link and still be scanning: the
    // wait stays until it is known to have ended.
    scheduleRetake(RetakeReason::TargetRestart, tr("the measurement program restarted"), 0);
    awaitTargetIdle(tr("the measurement program left the STARS server"));
}

bool Exec::busyRefusal(const QString &text)
{
    return text.contains(QLatin1String("already running"), Qt::CaseInsensitive);
}

bool Exec::retakeWhenIdle(const QString &reason)
{
    if (!running)
        return false;
    if (retakePending)
        return true;
    clearTargetWaits();
    // The refusal says a scan runs there: its end is awaited as that of a
    // scan cut off by a loss.
    setFlag(ExecFlag::InXAFSMeas, true);
    scheduleRetake(RetakeReason::TargetBusy, tr("the measurement program was busy: %1").arg(reason),
                   policy.delaySeconds);
    awaitTargetIdle(tr("it refused a command: %1").arg(reason));
    return true;
}

void Exec::awaitTargetIdle(const QString &why)
{
    QString what;
    if (!waitingForTarget(&what))
        return;
    idleUnknown = true;
    stateQueryRefused = false;
    idleClock.start();
    idleAskClock.invalidate();
    if (policy.scanEndWaitSeconds >= 0) {
        idleLimit = policy.scanEndWaitSeconds;
    } else {
        const QList<double> planned = stageEstimates.value(ExecP);
        const double scan = planned.value(int(EntryStage::InMeas));
        idleLimit = (std::isfinite(scan) && scan > 0 ? scan : 0) + 60;
    }
    const QString text = tr("Entry %1 (%2): nothing is sent to the measurement program until the %3 it may "
                            "still run has ended (%4): its end event, its answer that it is idle, or %5 s.")
                                 .arg(ExecP + 1)
                                 .arg(cur.sampleId, what, why)
                                 .arg(qRound(idleLimit));
    emit log(text, QColor(255, 140, 0));
    emit heldForTarget(text);
    pollTargetIdle();
}

void Exec::pollTargetIdle()
{
    if (!idleUnknown)
        return;
    if (!waitingForTarget()) {
        targetIdle(tr("its end event came"));
        return;
    }
    if (idleClock.elapsed() >= qint64(idleLimit * 1000)) {
        idleUnknown = false;
        clearTargetWaits();
        emit log(tr("Entry %1: neither an end event nor an idle answer within %2 s; the entry is measured again.")
                         .arg(ExecP + 1)
                         .arg(qRound(idleLimit)),
                 QColor(255, 0, 0));
        return;
    }
    // A query only: it changes nothing in the program.
    if (!stateQueryRefused && (!idleAskClock.isValid() || idleAskClock.elapsed() >= 2000)) {
        idleAskClock.start();
        send(QStringLiteral("GetMeasState"));
    }
}

void Exec::targetIdle(const QString &how)
{
    idleUnknown = false;
    clearTargetWaits();
    emit log(tr("Entry %1: the measurement program runs nothing now (%2).").arg(ExecP + 1).arg(how),
             QColor(255, 140, 0));
}

void Exec::noticedTargetState(bool known, bool idle, const QString &text)
{
    if (!idleUnknown)
        return;
    if (!known) {
        if (!stateQueryRefused) {
            stateQueryRefused = true;
            emit log(tr("The measurement program does not answer GetMeasState (%1): the retake waits for the "
                        "end event or %2 s.").arg(text).arg(qRound(idleLimit)),
                     QColor(255, 140, 0));
        }
        return;
    }
    if (idle)
        targetIdle(tr("it answered that it is idle"));
}

void Exec::setBeamPresent(bool present)
{
    if (present == beamPresent)
        return;
    beamPresent = present;
    if (present)
        return;   // holding ends once the beam has settled
    beamSettled = false;
    if (running && !beamSpoiled && (flag(ExecFlag::DarkMeasuring) || flag(ExecFlag::InXAFSMeas))) {
        beamSpoiled = true;
        emit entrySpoiled(ExecP);
    }
}

void Exec::noticedBeamSettled()
{
    if (beamPresent)
        beamSettled = true;
}

void Exec::setDataCheckRetakes(bool on)
{
    dataCheckRetakes = on;
}

void Exec::noticedDataChecked(int position, bool bad, const QString &reasons)
{
    // Only the check of the scan the executor holds for: a late one of an
    // earlier attempt changes nothing.
    if (!awaitingDataCheck || position != ExecP)
        return;
    awaitingDataCheck = false;
    if (!running || !bad)
        return;
    if (retakes.value(ExecP).value(int(RetakeReason::PoorData)) < 1)
        scheduleRetake(RetakeReason::PoorData, tr("bad data: %1").arg(reasons), 0);
}

bool Exec::waitingForTarget(QString *what, EntryStage *planStage) const
{
    // The plan's stage of each wait: the block count is planned with the
    // stage that asks for it.
    struct Wait {
        ExecFlag flag;
        const char *what;
        EntryStage stage;
    };
    static const Wait waits[] = {
        {ExecFlag::InXAFSMeas, QT_TRANSLATE_NOOP("Exec", "scan"), EntryStage::InMeas},
        {ExecFlag::DarkMeasuring, QT_TRANSLATE_NOOP("Exec", "dark measurement"), EntryStage::MeasuringDark},
        {ExecFlag::MainThMoving, QT_TRANSLATE_NOOP("Exec", "monochromator move"), EntryStage::MoveMonoAndHolder},
        {ExecFlag::SHolderMoving, QT_TRANSLATE_NOOP("Exec", "sample holder move"), EntryStage::MoveMonoAndHolder},
        {ExecFlag::BusyAskingBlockNum, QT_TRANSLATE_NOOP("Exec", "block count"), EntryStage::SettingBlocks},
    };
    for (const Wait &w : waits) {
        if (flag(w.flag)) {
            if (what)
                *what = tr(w.what);
            if (planStage)
                *planStage = w.stage;
            return true;
        }
    }
    return false;
}

void Exec::noticedTargetLost()
{
    // Under RETAKE_ON_TARGET_RESTART the run measures the entry again itself.
    if (policy.onTargetRestart)
        doubtWait(tr("The measurement program left during %1: the end of that %2 will not come. "
                     "Once the program is back, the entry is measured again from its beginning."));
    else
        doubtWait(tr("The measurement program left during %1: the end of that %2 may never come. "
                     "Stop, then Resume with This(Begin) to measure the entry again."));
}

void Exec::noticedTargetFound()
{
    // A retake already waits for it, and says why.
    if (retakePending)
        return;
    if (policy.onTargetRestart)
        doubtWait(tr("The measurement program restarted during %1: the end of that %2 may never come. "
                     "The entry is measured again from its beginning."));
    else
        doubtWait(tr("The measurement program restarted during %1: the end of that %2 may never come. "
                     "Stop, then Resume with This(Begin) to measure the entry again."));
}

void Exec::setRetakePolicy(const RetakePolicy &p)
{
    policy = p;
    policyGiven = true;
}

void Exec::noticedServerBack()
{
    if (!running || retakePending || !waitingForTarget())
        return;
    // Events sent while the server was away are lost for good, but the
    // program may still run the cut-off scan: the wait stays until it is
    // known to have ended.
    if (policy.onTargetRestart || policy.onError > 0) {
        scheduleRetake(RetakeReason::ServerLoss, tr("the STARS server was lost"), 0);
        awaitTargetIdle(tr("the STARS server was lost"));
        return;
    }
    doubtWait(tr("The connection to the STARS server was lost during %1: the end of that %2 may never come. "
                 "Stop, then Resume with This(Begin) to measure the entry again."));
}

// Says, when the run waits for the target, that this wait may never end;
// text takes the stage and the awaited event.
void Exec::doubtWait(const QString &text)
{
    QString what;
    EntryStage planStage = EntryStage::Initialize;
    if (!running || !waitingForTarget(&what, &planStage))
        return;
    const QString line = text.arg(stageName(planStage), what);
    emit log(line, QColor(255, 0, 0));
    emit waitInDoubt(line);
}

void Exec::setStageEstimates(const QHash<int, QList<double>> &estimates)
{
    stageEstimates = estimates;
}

// A wait for the target that lasts far longer than expected is reported
// once; the wait itself goes on, since a wait here has no time limit.
void Exec::checkStall()
{
    QString what;
    EntryStage planStage = EntryStage::Initialize;
    if (!running || !waitingForTarget(&what, &planStage)) {
        if (waitClock.isValid())
            waitClock.invalidate();
        return;
    }
    if (!waitClock.isValid()) {
        // The limit of this wait, once: three times the plan's figure (but
        // never a warning for the short stages' ordinary jitter), or the
        // configured time while there is no plan.
        const auto planned = stageEstimates.constFind(ExecP);
        waitExpected = -1;
        if (planned != stageEstimates.constEnd()) {
            waitExpected = planned->value(int(planStage));
            waitLimit = qMax(1.0, 3 * waitExpected);
        } else {
            waitLimit = settings().stallWarningMin * 60;
        }
        waitClock.start();
        waitWarned = false;
        return;
    }
    if (waitWarned)
        return;
    const double limit = waitLimit;
    const double waited = waitClock.elapsed() / 1000.0;
    if (waited < limit)
        return;
    waitWarned = true;
    auto duration = [](double seconds) {
        return seconds < 120 ? tr("%1 s").arg(seconds < 10 ? qRound(seconds * 10) / 10.0 : double(qRound(seconds)))
                             : tr("%1 min").arg(QString::number(seconds / 60, 'f', 1));
    };
    // The entry as the operator sees it: numbered from 1, with its sample.
    const QString where = tr("Entry %1 (%2), %3").arg(ExecP + 1).arg(cur.sampleId, stageName(planStage));
    QString text;
    if (!flag(ExecFlag::TargetReady))
        text = tr("%1: waiting %2 for the %3, but the measurement program is not connected: "
                  "its event cannot arrive until it is back.")
                       .arg(where, duration(waited), what);
    else if (waitExpected >= 0)
        text = tr("%1: waiting %2, expected about %3").arg(where, duration(waited), duration(waitExpected));
    else
        text = tr("%1: waiting %2 for the %3; it may never end.").arg(where, duration(waited), what);
    emit log(text, QColor(255, 0, 0));
    emit stallWarning(text);
}

void Exec::noticedPromptOk(PromptType pType)
{
    switch (pType) {
    case ChangeICGases:
        setICGasesChanging(false);
        break;
    case ChangeHOCMMode:
        setHOCMModeChanging(false);
        break;
    case ChangeMonoMode:
        setMonoModeChanging(false);
        break;
    }
}
