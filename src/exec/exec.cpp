#include "exec.h"

#include "execdebug.h"
#include "blockfile.h"
#include "config.h"
#include "optiontables.h"
#include "setupchecks.h"
#include "starsclient.h"
#include "units.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

Exec::Exec(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<PromptType>();
    qRegisterMetaType<Exec::ResumeMode>();
    qRegisterMetaType<AMsg>();
    qRegisterMetaType<aAtom>();
    qRegisterMetaType<ExecFlag>();
    qRegisterMetaType<ScheduleStore::Id>("ScheduleStore::Id");
}

Exec::~Exec() = default;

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

void Exec::mirror(ExecFlag flag, bool f)
{
    emit flagChanged(flag, f);
}

void Exec::send(const QString &cmd)
{
    emit sendCmd(QString(), targetCh, cmd);
}

QString Exec::stageName(int stage) const
{
    return stageNames.value(stage, stageNames.value(10));
}

bool Exec::waiting() const
{
    return icGasesChanging || hocmChanging || monoChanging || darkMeasuring || inXafsMeas
            || mainThMoving || sHolderMoving || busyAskingBlockNum;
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
        stop(true);
        return;
    }
    if (!read(ExecP, cur) || !cur.exec) {
        ExecP++;
        emit execNext();
        return;
    }
    emit executing(ExecP);
    errStartingXafsMeas = false;
    mirror(ExecFlag::ErrStartingXafsMeas, false);
    emit errMsg(QString());
    errSHolderMove = false;
    mirror(ExecFlag::ErrSHolderMove, false);
    ExecStage = 0;
    if (execTimer)
        execTimer->start();
}

void Exec::oneScheduleFinished()
{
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

    if (waiting()) {
        checkStall();
        return;
    }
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
    const int curAtom = cur.targetAtomicNumber();

    // A control character would end or corrupt the command line it goes in.
    // Checked at every stage that sends: the operator may edit the entry meanwhile.
    if (const QString field = ExecStage != 9 ? cur.sentFieldWithControlCharacter() : QString(); !field.isEmpty()) {
        emit log(tr("ExecP = %1, %2 holds a control character; nothing more of the entry is sent "
                    "and the run stops.").arg(QString::number(ExecP), field),
                 QColor(255, 0, 0));
        qCWarning(lcExec) << "entry" << ExecP << "has a control character in" << field;
        stop(false);
        return;
    }

    emit currentStage(stageName(ExecStage));
    emit stageAt(ExecP, ExecStage, stageName(ExecStage));

    switch (ExecStage) {
    case 0:
        if (curAtom < 0) {
            // A number beyond the element table: there is no atom to select,
            // and the measurement program must not get one at random.
            emit log(tr("ExecP = %1, Target Element is beyond the element table; "
                        "the entry is not measured.").arg(ExecP),
                     QColor(255, 0, 0));
            qCWarning(lcExec) << "entry" << ExecP << "has an element beyond the table";
            stop(false);
            return;
        }
        {
            const SetupChanges c = setupChanges(cur, prev, first);
            if (c.icGases)
                changeSetupICGases(cur.targetElement(), prev.targetElement(), c.newEdge, c.oldEdge);
            if (c.hocMode)
                changeSetupHOCMMode(c.newHocMode, c.oldHocMode);
            if (c.monoMode)
                changeSetupMonoMode(c.newMonoMode, c.oldMonoMode);
        }
        ExecStage = 1;
        Q_FALLTHROUGH();
    case 1:
        send(QStringLiteral("SelectAtom %1").arg(curAtom));
        send(QStringLiteral("SelectEdge %1").arg(cur.targetEdgeIndex()));
        ExecStage = 2;
        break;
    case 2: {
        const double newStart = firstStart(cur);
        const double oldStart = firstStart(prev);
        emit log(tr("ExecP = %1, new Start = %2, old Start = %3")
                         .arg(QString::number(ExecP), fmtG(newStart), fmtG(oldStart)),
                 QColor(255, 0, 0));
        if (needsEnergyMove(cur, prev, first)) {
            setMainThIsMoving(true);
            // The monochromator is always driven in keV: a row shown in keV,
            // A or deg still starts at the same energy.
            send(QStringLiteral("SetCurrentEnergy ") + fmtG(energyTarget(cur)));
        }
        emit log(tr("ExecP = %1, new Holder = %2, old Holder = %3")
                         .arg(QString::number(ExecP), cur.holderNo, prev.holderNo),
                 QColor(255, 0, 0));
        if (needsHolderMove(cur, prev, first)) {
            setSHolderIsMoving(true);
            send(QStringLiteral("MoveSHolderTo ") + cur.holderNo);
        }
        ExecStage = 3;
        break;
    }
    case 3:
        send(QStringLiteral("SetXafsMode %1").arg(cur.scanType == 0 ? 1 : 0));
        send(QStringLiteral("SelectXafsMeasMode %1").arg(measModeCode(cur.measMode, cur.scanType)));
        ExecStage = 4;
        Q_FALLTHROUGH();
    case 4:
        send(QStringLiteral("SetXafsFileName ") + cur.dataFile);
        send(QStringLiteral("SetXafsMeasComment ") + cur.comment);
        ExecStage = 5;
        Q_FALLTHROUGH();
    case 5:
        switch (cur.blockDefType) {
        case 0: {
            static const int measType[] = {0, 3, 2};
            const int t = cur.stdBlockType >= 0 && cur.stdBlockType <= 2 ? measType[cur.stdBlockType] : 0;
            send(QStringLiteral("SelectXafsMeasType %1").arg(t));
            setBusyAskingBlockNum(true);
            send(QStringLiteral("GetBlockNum"));
            ExecStage = 6;
            break;
        }
        case 1:
            loadBlockFile(cur);
            Q_FALLTHROUGH();
        case 2: {
            const BlockSet &set = cur.activeBlocks();
            const int n = cur.blocks;
            auto start = [&set](int i) { return i < set.rows.size() ? set.shownPosition(i) : 0.0; };
            auto points = [&set](int i) { return i < set.rows.size() ? set.rows.at(i).points() : 0; };
            send(QStringLiteral("SetBlockUnit %1").arg(cur.blockUnit));
            send(QStringLiteral("SetBlockNum %1").arg(n));
            for (int i = 0; i < n; ++i) {
                send(QStringLiteral("SetBlock %1 %2 %3 %4 %5 %6")
                             .arg(QString::number(i), fmtG(start(i)), fmtG(start(i + 1)),
                                  QString::number(0), fmtG(cur.measTime(i)), fmtG(points(i))));
            }
            send(QStringLiteral("SetXafsFileName ") + cur.dataFile);
            ExecStage = 7;
            break;
        }
        default:
            // An unknown way of defining blocks: stay here until stopped.
            break;
        }
        break;
    case 6:
        for (int i = 0; i < blockNum; ++i) {
            send(QStringLiteral("SetMeasTime %1 %2")
                         .arg(QString::number(i), fmtG(cur.measTime(i))));
        }
        ExecStage = 7;
        break;
    case 7:
        if (cur.measDark == 1) {
            setInDarkMeas(true);
            send(QStringLiteral("SetMeasDarkTime %1").arg(10));
            send(QStringLiteral("MeasDark"));
            send(QStringLiteral("SetMeasDarkMode %1").arg(1));
        } else if (cur.measDark == 2) {
            send(QStringLiteral("SetMeasDarkMode %1").arg(1));
        }
        ExecStage = 8;
        break;
    case 8:
        send(QStringLiteral("Start"));
        setInXafsMeas(true);
        ExecStage = 9;
        break;
    case 9:
        ExecP++;
        emit execNext();
        break;
    default:
        break;
    }
}

void Exec::showExecStat(bool f)
{
    emit statusPanelShown(f);
}

void Exec::setTargetIsReady(bool f)
{
    targetReady = f;
    mirror(ExecFlag::TargetReady, f);
}

void Exec::setMainThIsMoving(bool f)
{
    mainThMoving = f;
    mirror(ExecFlag::MainThMoving, f);
}

void Exec::setSHolderIsMoving(bool f)
{
    sHolderMoving = f;
    mirror(ExecFlag::SHolderMoving, f);
}

void Exec::setICGasesChanging(bool f)
{
    icGasesChanging = f;
    mirror(ExecFlag::ICGasesChanging, f);
}

void Exec::setHOCMModeChanging(bool f)
{
    hocmChanging = f;
    mirror(ExecFlag::HOCMChanging, f);
}

void Exec::setMonoModeChanging(bool f)
{
    monoChanging = f;
    mirror(ExecFlag::MonoChanging, f);
}

void Exec::setInDarkMeas(bool f)
{
    darkMeasuring = f;
    mirror(ExecFlag::DarkMeasuring, f);
}

void Exec::setInXafsMeas(bool f)
{
    inXafsMeas = f;
    mirror(ExecFlag::InXAFSMeas, f);
}

void Exec::setErrStartingXAFSMeas(bool f, const QString &msg)
{
    errStartingXafsMeas = f;
    mirror(ExecFlag::ErrStartingXafsMeas, f);
    emit errMsg(msg);
    if (f) {
        setInXafsMeas(false);
        stop(false);
    }
}

void Exec::setErrRemote(bool f, const QString &msg)
{
    errRemote = f;
    mirror(ExecFlag::ErrRemote, f);
    emit errRemoteMsg(msg);
}

void Exec::setErrSHolderMove(bool f, const QString &msg)
{
    Q_UNUSED(msg)
    errSHolderMove = f;
    mirror(ExecFlag::ErrSHolderMove, f);
    if (f) {
        setSHolderIsMoving(false);
        stop(false);
    }
}

void Exec::setBusyAskingBlockNum(bool f)
{
    busyAskingBlockNum = f;
    mirror(ExecFlag::BusyAskingBlockNum, f);
}

void Exec::setReceivedBlockNum(int blockNum)
{
    this->blockNum = blockNum;
    setBusyAskingBlockNum(false);
}

void Exec::setup(StarsClient *s, const QString &targetCh)
{
    this->s = s;
    this->targetCh = targetCh;

    stageNames.clear();
    stageNames.insert(0, tr("Initialize"));
    stageNames.insert(1, tr("Selecting Edge"));
    stageNames.insert(2, tr("Move Mono. and S. Holder"));
    stageNames.insert(3, tr("Selecting Quick/Step Mode"));
    stageNames.insert(4, tr("Setting File-Name / Comments"));
    stageNames.insert(5, tr("Setting Block Params"));
    stageNames.insert(6, tr("Setting Meas. Time"));
    stageNames.insert(7, tr("Measuring Dark"));
    stageNames.insert(8, tr("In Meas."));
    stageNames.insert(9, tr("One Meas. End"));
    stageNames.insert(10, tr("Not In Exec"));

    if (s) {
        connect(this, &Exec::sendOk, s, &StarsClient::sendOk, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendAns, s, &StarsClient::sendAns, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendEvent, s, &StarsClient::sendEvent, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendCmdV, s, &StarsClient::sendCmdV, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendCmd, s, &StarsClient::sendCmd, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }

    running = false;
    ExecP = 0;
    ExecStage = 0;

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
    if (running)
        return;
    running = true;
    ss = ids;
    ExecP = 0;
    errStartingXafsMeas = false;
    mirror(ExecFlag::ErrStartingXafsMeas, false);
    emit errMsg(QString());
    emit execNext();
}

void Exec::stop(bool ok)
{
    if (!running)
        return;
    running = false;
    if (execTimer)
        execTimer->stop();
    emit currentStage(stageName(10));
    emit finished(ok);
}

void Exec::resume(Exec::ResumeMode mode)
{
    if (running)
        return;
    switch (mode) {
    case FromNext:
        ExecStage = 0;
        setInXafsMeas(false);
        ExecP++;
        break;
    case FromInit:
        ExecStage = 0;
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
    Q_UNUSED(count)
}

bool Exec::waitingForTarget(QString *what, int *planStage) const
{
    // The plan's stage of each wait: moves are planned at stage 2, the block
    // count at 5, the dark measurement at 7 and the scan at 8.
    struct Wait {
        bool on;
        const char *what;
        int stage;
    };
    const Wait waits[] = {
        {inXafsMeas, QT_TRANSLATE_NOOP("Exec", "scan"), 8},
        {darkMeasuring, QT_TRANSLATE_NOOP("Exec", "dark measurement"), 7},
        {mainThMoving, QT_TRANSLATE_NOOP("Exec", "monochromator move"), 2},
        {sHolderMoving, QT_TRANSLATE_NOOP("Exec", "sample holder move"), 2},
        {busyAskingBlockNum, QT_TRANSLATE_NOOP("Exec", "block count"), 5},
    };
    for (const Wait &w : waits) {
        if (w.on) {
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
    doubtWait(tr("The measurement program left during %1: the end of that %2 may never come. "
                 "Stop, then Resume with This(Begin) to measure the entry again."));
}

void Exec::noticedTargetFound()
{
    doubtWait(tr("The measurement program restarted during %1: the end of that %2 may never come. "
                 "Stop, then Resume with This(Begin) to measure the entry again."));
}

// Says, when the run waits for the target, that this wait may never end;
// text takes the stage and the awaited event.
void Exec::doubtWait(const QString &text)
{
    QString what;
    int planStage = 0;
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
    int planStage = 0;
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
            waitExpected = planned->value(planStage);
            waitLimit = qMax(1.0, 3 * waitExpected);
        } else {
            bool ok = false;
            const double minutes =
                    config().value(QStringLiteral("STALL_WARNING_MIN"), QStringLiteral("30")).toDouble(&ok);
            waitLimit = (ok && minutes > 0 ? minutes : 30) * 60;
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
    if (!targetReady)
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
