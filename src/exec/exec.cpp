#include "exec.h"

#include "execdebug.h"
#include "oneblock.h"
#include "oneblocks.h"
#include "optiontables.h"
#include "scheduleedit.h"
#include "stars.h"
#include "units.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

struct Exec::Entry {
    bool valid = false;
    bool exec = false;
    aAtom element;
    int atomicNumber = 0;
    int edgeIndex = 0;
    double edgeEnergy = -1000;   // eV
    QString holder;
    QString dataFile;
    QString comment;
    QString blockDefFile;
    QString measTimes;
    int scanType = 0;
    int measMode = 0;
    int blockDefType = 0;
    int stdBlockType = 0;
    int blockUnit = 0;
    int measDark = 0;
    int blocks = 0;
    QList<double> starts;   // displayed start of every row of the active set
    double firstStartEv = 0; // start of row 0 in eV, whatever the unit
    QList<int> points;
};

namespace {

// Runs f on the thread of obj and waits for it. The executor normally lives in
// a thread of its own; when it does not, a blocking queued call would wait on
// itself, so f then runs directly.
template <typename F>
void onThreadOf(QObject *obj, F &&f)
{
    if (QThread::currentThread() == obj->thread())
        f();
    else
        QMetaObject::invokeMethod(obj, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

} // namespace

Exec::Exec(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<PromptType>();
    qRegisterMetaType<Exec::ResumeMode>();
    qRegisterMetaType<AMsg>();
    qRegisterMetaType<aAtom>();
}

Exec::~Exec() = default;

namespace {

// Fills v from e; runs on the GUI thread.
void fill(Exec::Entry &v, ScheduleEdit *e)
{
    v.valid = true;
    v.exec = e->ui.Exec->isChecked();
    v.element = e->targetElement();
    v.atomicNumber = v.element.number;
    v.edgeIndex = e->targetEdgeIndex();
    v.edgeEnergy = e->targetEdgeEnergy();
    v.holder = e->ui.HolderNo->text();
    v.dataFile = e->ui.DataFile->text();
    v.comment = e->ui.Comment->text();
    v.blockDefFile = e->ui.BlockDefFile->text();
    v.measTimes = e->ui.MeasTimes->text();
    v.scanType = e->ui.ScanType->currentIndex();
    v.measMode = e->ui.MeasMode->currentIndex();
    v.blockDefType = e->ui.BlockDefType->currentIndex();
    v.stdBlockType = e->ui.StdBlockType->currentIndex();
    v.blockUnit = e->ui.BlockUnit->currentIndex();
    v.measDark = e->ui.MeasDark->currentIndex();
    v.blocks = e->ui.Blocks->value();
    if (const OneBlocks *set = e->activeBlocks()) {
        // The displayed values depend on the lattice spacing in Units, which
        // the GUI thread changes: convert here.
        for (const OneBlock *row : set->rows) {
            v.starts << row->shownPosition();
            v.points << row->points();
        }
        if (!set->rows.isEmpty())
            v.firstStartEv = set->rows.first()->position;
    }
}

} // namespace

Exec::Entry Exec::read(ScheduleEdit *e, bool loadBlockFile) const
{
    Entry v;
    if (!e)
        return v;
    onThreadOf(e, [e, &v, loadBlockFile] {
        if (loadBlockFile)
            e->loadBlockFile(e->ui.BlockDefFile->text());
        fill(v, e);
    });
    return v;
}

void Exec::read(ScheduleEdit *cur, ScheduleEdit *prev, Entry &c, Entry &p) const
{
    // One trip to the GUI thread for both entries.
    onThreadOf(cur, [cur, prev, &c, &p] {
        fill(c, cur);
        if (prev && prev != cur)
            fill(p, prev);
    });
    if (prev == cur)
        p = c;
}

void Exec::mirror(QLabel *indicator, bool f)
{
    QMetaObject::invokeMethod(
            &statusPanel, [panel = &statusPanel, indicator, f] { panel->setStat(indicator, f); },
            Qt::QueuedConnection);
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
    if (!read(ss.at(ExecP)).exec) {
        ExecP++;
        emit execNext();
        return;
    }
    emit executing(ExecP);
    errStartingXafsMeas = false;
    mirror(statusPanel.form().ErrStartingXafsMeas, false);
    QMetaObject::invokeMethod(&statusPanel, [panel = &statusPanel] { panel->setErrMsg(QString()); },
                              Qt::QueuedConnection);
    errSHolderMove = false;
    mirror(statusPanel.form().ErrSHolderMove, false);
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
    const QStringList &names = xrayDataBase().edgeNames;
    auto edgeName = [&names](int i) {
        return i >= 0 && i < names.size() ? names.at(i) : QStringLiteral("?");
    };
    const QString text = tr("ICGases Changing.\nThe Target Edge is changing (from %1-%2 to %3-%4).\n"
                            "Do any action for that.\nThen Click Ok.")
                                 .arg(oa.symbol, edgeName(oCore), na.symbol, edgeName(nCore));
    emit newPrompt(text, ChangeICGases);
}

void Exec::ICGasesChanged()
{
    setICGasesChanging(false);
}

QString Exec::modeText(const QString &text, int oMode, int nMode, bool hoc) const
{
    const SetupModeTable &table = hoc ? hocModes() : monoModes();
    // A position outside the table (an empty table or a bad default mode)
    // still names its number; it has no energies to show.
    auto low = [&table](int m) {
        return m >= 0 && m < table.modes.size() ? fmtG(table.modes.at(m).eLow) : QStringLiteral("-");
    };
    auto high = [&table](int m) {
        return m >= 0 && m < table.modes.size() ? fmtG(table.modes.at(m).eHigh) : QStringLiteral("-");
    };
    return text.arg(QString::number(oMode), low(oMode), high(oMode), QString::number(nMode),
                    low(nMode), high(nMode));
}

void Exec::changeSetupHOCMMode(int nMode, int oMode)
{
    setHOCMModeChanging(true);
    emit newPrompt(modeText(tr("Higher Order Cut Mirror Mode Should Change\n"
                               "from Mode %1(%2[eV]-%3[eV]) to Mode %4(%5[eV]-%6[eV]).\n"
                               "Do any action for that.\nThen Click Ok."),
                            oMode, nMode, true),
                   ChangeHOCMMode);
}

void Exec::HOCMModeChanged()
{
    setHOCMModeChanging(false);
}

void Exec::changeSetupMonoMode(int nMode, int oMode)
{
    setMonoModeChanging(true);
    emit newPrompt(modeText(tr("Monochromator Mode Should Change\n"
                               "from Mode %1(%2[eV]-%3[eV]) to Mode %4(%5[eV]-%6[eV]).\n"
                               "Do any action for that.\nThen Click Ok."),
                            oMode, nMode, false),
                   ChangeMonoMode);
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

    if (waiting())
        return;
    if (ExecP < 0 || ExecP >= ss.size())
        return;
    TickMeter meter{clock, maxTick};

    const bool first = ExecP == 0;
    ScheduleEdit *curEntry = ss.at(ExecP);
    ScheduleEdit *prevEntry = first ? curEntry : ss.at(ExecP - 1);
    Entry cur;
    Entry prev;
    read(curEntry, prevEntry, cur, prev);

    emit currentStage(stageName(ExecStage));

    switch (ExecStage) {
    case 0:
        if (cur.atomicNumber < 0) {
            // A number beyond the element table: there is no atom to select,
            // and the measurement program must not get one at random.
            emit log(tr("ExecP = %1, Target Element is beyond the element table; "
                        "the entry is not measured.").arg(ExecP),
                     QColor(255, 0, 0));
            qCWarning(lcExec) << "entry" << ExecP << "has an element beyond the table";
            stop(false);
            return;
        }
        if (first || cur.atomicNumber != prev.atomicNumber || cur.edgeIndex != prev.edgeIndex)
            changeSetupICGases(cur.element, prev.element, cur.edgeIndex, prev.edgeIndex);
        {
            const int nh = hocModes().modeFor(cur.edgeEnergy);
            const int oh = hocModes().modeFor(prev.edgeEnergy);
            if (first || nh != oh)
                changeSetupHOCMMode(nh, oh);
            const int nm = monoModes().modeFor(cur.edgeEnergy);
            const int om = monoModes().modeFor(prev.edgeEnergy);
            if (first || nm != om)
                changeSetupMonoMode(nm, om);
        }
        ExecStage = 1;
        Q_FALLTHROUGH();
    case 1:
        send(QStringLiteral("SelectAtom %1").arg(cur.atomicNumber));
        send(QStringLiteral("SelectEdge %1").arg(cur.edgeIndex));
        ExecStage = 2;
        break;
    case 2: {
        const double newStart = cur.starts.value(0);
        const double oldStart = prev.starts.value(0);
        emit log(tr("ExecP = %1, new Start = %2, old Start = %3")
                         .arg(QString::number(ExecP), fmtG(newStart), fmtG(oldStart)),
                 QColor(255, 0, 0));
        if (first || newStart != oldStart) {
            setMainThIsMoving(true);
            // The monochromator is always driven in keV: a row shown in keV,
            // A or deg still starts at the same energy.
            send(QStringLiteral("SetCurrentEnergy ") + fmtG(cur.firstStartEv / 1000));
        }
        emit log(tr("ExecP = %1, new Holder = %2, old Holder = %3")
                         .arg(QString::number(ExecP), cur.holder, prev.holder),
                 QColor(255, 0, 0));
        if (first || cur.holder != prev.holder) {
            setSHolderIsMoving(true);
            send(QStringLiteral("MoveSHolderTo ") + cur.holder);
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
            cur = read(curEntry, true);
            Q_FALLTHROUGH();
        case 2: {
            const int n = cur.blocks;
            send(QStringLiteral("SetBlockUnit %1").arg(cur.blockUnit));
            send(QStringLiteral("SetBlockNum %1").arg(n));
            for (int i = 0; i < n; ++i) {
                send(QStringLiteral("SetBlock %1 %2 %3 %4 %5 %6")
                             .arg(QString::number(i), fmtG(cur.starts.value(i)),
                                  fmtG(cur.starts.value(i + 1)), QString::number(0),
                                  fmtG(ScheduleEdit::measTimeOf(cur.measTimes, i)),
                                  fmtG(cur.points.value(i))));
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
                         .arg(QString::number(i), fmtG(ScheduleEdit::measTimeOf(cur.measTimes, i))));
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
    QMetaObject::invokeMethod(&statusPanel, [panel = &statusPanel, f] { panel->setVisible(f); },
                              Qt::QueuedConnection);
}

void Exec::setTargetIsReady(bool f)
{
    targetReady = f;
    mirror(statusPanel.form().TargetReady, f);
}

void Exec::setMainThIsMoving(bool f)
{
    mainThMoving = f;
    mirror(statusPanel.form().MainThMoving, f);
}

void Exec::setSHolderIsMoving(bool f)
{
    sHolderMoving = f;
    mirror(statusPanel.form().SHolderMoving, f);
}

void Exec::setICGasesChanging(bool f)
{
    icGasesChanging = f;
    mirror(statusPanel.form().ICGasesChanging, f);
}

void Exec::setHOCMModeChanging(bool f)
{
    hocmChanging = f;
    mirror(statusPanel.form().HOCMChanging, f);
}

void Exec::setMonoModeChanging(bool f)
{
    monoChanging = f;
    mirror(statusPanel.form().MonoChanging, f);
}

void Exec::setInDarkMeas(bool f)
{
    darkMeasuring = f;
    mirror(statusPanel.form().DarkMeasuring, f);
}

void Exec::setInXafsMeas(bool f)
{
    inXafsMeas = f;
    mirror(statusPanel.form().InXAFSMeas, f);
}

void Exec::setErrStartingXAFSMeas(bool f, const QString &msg)
{
    errStartingXafsMeas = f;
    mirror(statusPanel.form().ErrStartingXafsMeas, f);
    QMetaObject::invokeMethod(&statusPanel, [panel = &statusPanel, msg] { panel->setErrMsg(msg); },
                              Qt::QueuedConnection);
    if (f) {
        setInXafsMeas(false);
        stop(false);
    }
}

void Exec::setErrRemote(bool f, const QString &msg)
{
    errRemote = f;
    mirror(statusPanel.form().ErrRemote, f);
    QMetaObject::invokeMethod(&statusPanel, [panel = &statusPanel, msg] { panel->setErrRemoteMsg(msg); },
                              Qt::QueuedConnection);
}

void Exec::setErrSHolderMove(bool f, const QString &msg)
{
    Q_UNUSED(msg)
    errSHolderMove = f;
    mirror(statusPanel.form().ErrSHolderMove, f);
    if (f) {
        setSHolderIsMoving(false);
        stop(false);
    }
}

void Exec::setBusyAskingBlockNum(bool f)
{
    busyAskingBlockNum = f;
    mirror(statusPanel.form().BusyAskingBlockNum, f);
}

void Exec::setReceivedBlockNum(int blockNum)
{
    this->blockNum = blockNum;
    setBusyAskingBlockNum(false);
}

void Exec::setup(Stars *s, const QString &targetCh)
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
        connect(this, &Exec::sendOk, s, &Stars::sendOk, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendAns, s, &Stars::sendAns, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendEvent, s, &Stars::sendEvent, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendCmdV, s, &Stars::sendCmdV, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(this, &Exec::sendCmd, s, &Stars::sendCmd, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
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

void Exec::start(const QList<ScheduleEdit *> &ss)
{
    if (running)
        return;
    running = true;
    this->ss = ss;
    ExecP = 0;
    errStartingXafsMeas = false;
    mirror(statusPanel.form().ErrStartingXafsMeas, false);
    QMetaObject::invokeMethod(&statusPanel, [panel = &statusPanel] { panel->setErrMsg(QString()); },
                              Qt::QueuedConnection);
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
