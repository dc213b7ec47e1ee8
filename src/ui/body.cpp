#include "body.h"

#include "checkview.h"
#include "historywindow.h"
#include "planwindow.h"

#include "config.h"
#include "logarea.h"
#include "scheduleedit.h"
#include "stars.h"
#include "uidebug.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QLocale>
#include <QScrollBar>

#include <cmath>

namespace {

const QString runningStyle = QStringLiteral("background-color: rgb(211, 255, 241);");
const QString finishedStyle = QStringLiteral("background-color: rgb(176, 192, 192);");
const QString errorStyle = QStringLiteral("background-color: rgb(255, 192, 192);");

// Empties a grid without touching the widgets it held.
void takeAllItems(QGridLayout *grid)
{
    while (QLayoutItem *item = grid->takeAt(0))
        delete item;
}

// SIM_TIME_SCALE: a factor of at least 0; absent or anything else means the
// measurement program is the real one (-1).
double simTimeScaleOf(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) && v >= 0 ? v : -1;
}

} // namespace

Body::Body(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    ui.InfoLayout->addWidget(&execPanel, 0, 0);
    ui.MainLayout->setAlignment(Qt::AlignTop);

    const QString rootDir = rootDirectory();

    logWindow = std::make_unique<LogArea>(nullptr, 2000);
    starsPanel = ui.StarsCtrl;
    for (QLabel *l : starsPanel->headerLabels())
        l->hide();
    starsPanel->setLogSendingMsg(true);
    logWindow->setVisible(ui.ShowStarsLog->isChecked());
    connect(ui.ShowStarsLog, &QCheckBox::toggled, logWindow.get(), &QWidget::setVisible);
    connect(starsPanel, &Stars::log, logWindow.get(), &LogArea::log);
    connect(starsPanel, &Stars::anyAsk, this, &Body::anyAsk);
    link.setTarget(config().value(QStringLiteral("TARGET_NAME_ON_STARS"), QStringLiteral("Zoltrec")));
    connect(starsPanel, &Stars::anyAns, this, &Body::anyAns);
    connect(starsPanel, &Stars::anyEvent, this, &Body::anyEvent);
    connect(starsPanel, &Stars::starsIsReady, this, &Body::starsIsReady);

    starsPanel->setHost(config().value(QStringLiteral("STARS_IP"), QStringLiteral("localhost")));
    starsPanel->setPort(config().value(QStringLiteral("STARS_PORT"), QStringLiteral("6057")));
    starsPanel->setNodeName(config().value(QStringLiteral("NAME_ON_STARS"), QStringLiteral("Orvex")));
    starsPanel->setKeyFile(config().value(QStringLiteral("KEY_ON_STARS"), QStringLiteral("Orvex.key")));

    targetName = config().value(QStringLiteral("TARGET_NAME_ON_STARS"), QStringLiteral("Zoltrec"));
    targetCh = QStringLiteral("%1.remote").arg(targetName);
    initCmdsOnStars = config().values(QStringLiteral("INIT_CMDS_ON_CONNECTED_TO_STARS"));
    initCmdsOnTarget = config().values(QStringLiteral("INIT_CMDS_ON_CONNECTED_TO_TARGET"));
    simScale = simTimeScaleOf(config().value(QStringLiteral("SIM_TIME_SCALE")));
    bool isInt = false;
    const int connectNow = config().value(QStringLiteral("CONNECT_TO_STARS"), QStringLiteral("1")).toInt(&isInt);
    if (isInt && connectNow == 1)
        starsPanel->connectToStars();

    starsPanel->show();
    logWindow->show();
    logWindow->setVisible(ui.ShowLog->isChecked());
    ui.StarsFrame->setVisible(ui.ShowStarsStat->isChecked());
    connect(ui.ShowLog, &QCheckBox::toggled, logWindow.get(), &QWidget::setVisible);
    connect(ui.ShowStarsStat, &QCheckBox::toggled, ui.StarsFrame, &QWidget::setVisible);

    qRegisterMetaType<QList<ScheduleStore::Id>>();
    qRegisterMetaType<Exec::ResumeMode>();

    cutBufferFrame.setWindowTitle(tr("Pravix / Cut Buffer"));
    connect(ui.ShowCutBuffer, &QCheckBox::toggled, &cutBufferFrame, &QWidget::setVisible);

    // The list makes editors for the entries in view only.
    list = std::make_unique<EntryList>(ui.MainScroll, ui.MainLayout, &store,
                                       [this](QWidget *parent) { return makeEditor(parent); });
    executor.setStore(&store);
    executor.moveToThread(&execThread);
    execThread.start(QThread::InheritPriority);

    connect(this, &Body::setupExec, &executor, &Exec::setup, Qt::QueuedConnection);
    emit setupExec(starsPanel, targetCh);

    connect(ui.Go, &QPushButton::clicked, this, &Body::startMeas);
    connect(ui.Stop, &QPushButton::clicked, this, &Body::stopMeas);
    connect(ui.Resume, &QPushButton::clicked, this, &Body::resumeMeas);
    connect(ui.NewAtTop, &QPushButton::clicked, this, &Body::newAtTop);
    connect(ui.NewAtBottom, &QPushButton::clicked, this, &Body::newAtBottom);
    connect(ui.ComeBack, &QPushButton::clicked, this, &Body::comeBackAtBottom);
    connect(ui.Clear, &QPushButton::clicked, this, &Body::clear);
    connect(ui.SaveSchedule, &QPushButton::clicked, this, &Body::saveSchedule);
    connect(ui.LoadSchedule, &QPushButton::clicked, this, &Body::loadSchedule);
    connect(ui.Check, &QPushButton::clicked, this, &Body::checkSchedule);
    connect(&scheduleDialog, &QFileDialog::fileSelected, this, &Body::scheduleFileSelected);

    connect(this, &Body::startExec, &executor, &Exec::start, Qt::QueuedConnection);
    connect(this, &Body::stopExec, &executor, &Exec::stop, Qt::QueuedConnection);
    connect(this, &Body::resumeExec, &executor, &Exec::resume, Qt::QueuedConnection);
    // The target's events reach the executor through the link; the window
    // adds what it does when the target comes and goes.
    connect(&link, &TargetLink::targetFound, this, &Body::targetIsReady);
    connect(&link, &TargetLink::targetError, this, [this](const QString &line) { logWindow->log(line, Qt::red); });
    connect(&link, &TargetLink::setTargetIsReady, this, &Body::setTargetIsReady);
    connect(&link, &TargetLink::setSHolderIsMoving, this, &Body::setSHolderIsMoving);
    connect(&link, &TargetLink::setMainThIsMoving, this, &Body::setMainThIsMoving);
    connect(&link, &TargetLink::setInDarkMeas, this, &Body::setInDarkMeas);
    connect(&link, &TargetLink::setInXafsMeas, this, &Body::setInXafsMeas);
    connect(&link, &TargetLink::setErrStartingXAFSMeas, this, &Body::setErrStartingXAFSMeas);
    connect(&link, &TargetLink::setErrRemote, this, &Body::setErrRemote);
    connect(&link, &TargetLink::setErrSHolderMove, this, &Body::setErrSHolderMove);
    connect(&link, &TargetLink::setReceivedBlockNum, this, &Body::setReceivedBlockNum);
    connect(this, &Body::setTargetIsReady, &executor, &Exec::setTargetIsReady, Qt::QueuedConnection);
    connect(this, &Body::setSHolderIsMoving, &executor, &Exec::setSHolderIsMoving, Qt::QueuedConnection);
    connect(this, &Body::setMainThIsMoving, &executor, &Exec::setMainThIsMoving, Qt::QueuedConnection);
    connect(this, &Body::setInDarkMeas, &executor, &Exec::setInDarkMeas, Qt::QueuedConnection);
    connect(this, &Body::setInXafsMeas, &executor, &Exec::setInXafsMeas, Qt::QueuedConnection);
    connect(this, &Body::setErrStartingXAFSMeas, &executor, &Exec::setErrStartingXAFSMeas, Qt::QueuedConnection);
    connect(this, &Body::setErrRemote, &executor, &Exec::setErrRemote, Qt::QueuedConnection);
    connect(this, &Body::setErrSHolderMove, &executor, &Exec::setErrSHolderMove, Qt::QueuedConnection);
    connect(this, &Body::setReceivedBlockNum, &executor, &Exec::setReceivedBlockNum, Qt::QueuedConnection);

    connect(&executor, &Exec::finished, this, &Body::noticedExecFinished, Qt::QueuedConnection);
    connect(&executor, &Exec::executing, this, &Body::noticedExecuting, Qt::QueuedConnection);
    connect(&executor, &Exec::currentStage, this, &Body::noticedCurrentExecStage, Qt::QueuedConnection);
    connect(&executor, &Exec::log, logWindow.get(), &LogArea::log, Qt::QueuedConnection);
    connect(&executor, &Exec::newPrompt, &promptList, &Prompter::addPrompt, Qt::QueuedConnection);
    connect(&executor, &Exec::flagChanged, &execPanel, &ExecCtrl::setFlag, Qt::QueuedConnection);
    connect(&executor, &Exec::errMsg, &execPanel, &ExecCtrl::setErrMsg, Qt::QueuedConnection);
    connect(&executor, &Exec::errRemoteMsg, &execPanel, &ExecCtrl::setErrRemoteMsg, Qt::QueuedConnection);
    connect(&executor, &Exec::statusPanelShown, &execPanel, &QWidget::setVisible, Qt::QueuedConnection);
    connect(&executor, &Exec::entryLoaded, this, &Body::noticedEntryLoaded, Qt::QueuedConnection);

    connect(ui.ShowExecStat, &QCheckBox::toggled, &executor, &Exec::showExecStat, Qt::QueuedConnection);
    execPanel.setVisible(ui.ShowExecStat->isChecked());

    scheduleDialog.setWindowTitle(tr("Select Meas. Schedule"));
    // "any" must show files without an extension too: its pattern is "*".
    scheduleDialog.setNameFilters({tr("csv (*.csv)"), tr("any (*)")});
    scheduleDialog.setDirectory(rootDir);

    connect(&promptList, &Prompter::ok, &executor, &Exec::noticedPromptOk, Qt::QueuedConnection);
    connect(&promptList, &Prompter::stat, &executor, &Exec::noticedPrompterStat, Qt::QueuedConnection);
    promptList.askStat();
    // Open prompts show on the message line and the running entry's row; the
    // prompter opens beside the run controls.
    promptList.setAnchor(ui.frame);
    connect(&promptList, &Prompter::waiting, &execPanel, &ExecCtrl::showOperatorWait);
    connect(&promptList, &Prompter::waiting, list.get(), &EntryList::showOperatorWait);

    // The run as it goes: record, plan and progress.
    connect(&executor, &Exec::executing, &watch, &RunWatch::noticedExecuting, Qt::QueuedConnection);
    connect(&executor, &Exec::stageAt, &watch, &RunWatch::noticedStage, Qt::QueuedConnection);
    connect(&executor, &Exec::finished, &watch, &RunWatch::noticedFinished, Qt::QueuedConnection);
    connect(&executor, &Exec::newPrompt, &watch, &RunWatch::noticedPrompt, Qt::QueuedConnection);
    connect(&executor, &Exec::sendCmd, &watch,
            [this](const QString &, const QString &to, const QString &cmd) { watch.noticedCommand(to, cmd); },
            Qt::QueuedConnection);
    connect(&promptList, &Prompter::ok, &watch, &RunWatch::noticedPromptOk);
    connect(starsPanel, &Stars::anyEvent, &watch, [this](const AMsg &m) {
        if (link.fromTarget(m))
            watch.noticedEvent(m.line);
    });
    connect(starsPanel, &Stars::anyAns, &watch, [this](const AMsg &m) {
        if (link.fromTarget(m))
            watch.noticedEvent(m.line);
    });
    connect(&watch, &RunWatch::changed, this, &Body::updateProgress);
    progressTimer.setInterval(1000);
    connect(&progressTimer, &QTimer::timeout, this, &Body::updateProgress);

    // A run that cannot go on says so.
    connect(&link, &TargetLink::targetLost, &executor, &Exec::noticedTargetLost, Qt::QueuedConnection);
    connect(&link, &TargetLink::targetFound, &executor, &Exec::noticedTargetFound, Qt::QueuedConnection);
    connect(&executor, &Exec::waitInDoubt, this, &Body::setStatusMessage, Qt::QueuedConnection);
    connect(&executor, &Exec::stallWarning, this, &Body::setStatusMessage, Qt::QueuedConnection);
    connect(starsPanel, &Stars::starsIsNotReady, this, [this] {
        if (!watch.isRunning())
            return;
        const QString text = tr("The connection to the STARS server is lost during the run (entry %1, %2); "
                                "no event of the measurement program can arrive until it is back.")
                                     .arg(watch.position() + 1)
                                     .arg(watch.stageName());
        logWindow->log(text, Qt::red);
        setStatusMessage(text);
        // A target we cannot hear is not ready.
        emit setTargetIsReady(false);
    });

    connect(ui.Plan, &QPushButton::clicked, this, &Body::showPlan);
    connect(ui.History, &QPushButton::clicked, this, &Body::showHistory);
    planRefresh.setSingleShot(true);
    planRefresh.setInterval(300);
    connect(&planRefresh, &QTimer::timeout, this, &Body::refreshPlan);
    ui.RunProgress->setRange(0, 1);
    ui.RunProgress->setValue(0);

    // The run for other beamline programs (PUBLISH_RUN_STATE) and for the
    // operator away from the hutch (NOTIFY_CMD).
    runState.setPublishing(RunStatePublisher::publishingByConfig());
    runState.attach(starsPanel);
    notifier.setCommand(Notifier::commandFromConfig());
    connect(&runState, &RunStatePublisher::notice, &notifier, &Notifier::notify);
    connect(&notifier, &Notifier::log, logWindow.get(), &LogArea::log);
    connect(&executor, &Exec::executing, &runState, &RunStatePublisher::noticedExecuting, Qt::QueuedConnection);
    connect(&executor, &Exec::currentStage, &runState, &RunStatePublisher::noticedCurrentStage, Qt::QueuedConnection);
    connect(&executor, &Exec::newPrompt, &runState, &RunStatePublisher::noticedPrompt, Qt::QueuedConnection);
    connect(&executor, &Exec::finished, &runState, &RunStatePublisher::noticedFinished, Qt::QueuedConnection);
    connect(&promptList, &Prompter::stat, &runState, &RunStatePublisher::noticedPrompterStat);
    connect(&link, &TargetLink::targetError, &runState, &RunStatePublisher::noticedError);
    connect(this, &Body::stopExec, &runState, &RunStatePublisher::noticedStopRequest);
    // A wait that may never end is worth a message too.
    connect(&executor, &Exec::stallWarning, &notifier,
            [this](const QString &text) { notifier.notify(QStringLiteral("Stall"), watch.position() + 1, text); },
            Qt::QueuedConnection);
    connect(&executor, &Exec::waitInDoubt, &notifier,
            [this](const QString &text) { notifier.notify(QStringLiteral("WaitInDoubt"), watch.position() + 1, text); },
            Qt::QueuedConnection);

    // The run record: a database that fails never stops a run.
    connect(&record, &RunRecord::recordingOff, this, [this](const QString &reason) {
        recordingMessage = tr("Recording is off: %1").arg(reason);
        logWindow->log(recordingMessage, Qt::red);
        setStatusMessage(recordingMessage);
    });
    connect(&record, &RunRecord::recordingOn, this, [this] {
        if (!recordingMessage.isEmpty() && execPanel.statusMsg() == recordingMessage)
            setStatusMessage(QString());
        recordingMessage.clear();
    });
    if (!record.open(config().value(QStringLiteral("HISTORY_DB")))) {
        recordingMessage = tr("Recording is off: %1").arg(record.lastError());
        logWindow->log(recordingMessage, Qt::red);
        setStatusMessage(recordingMessage);
    }
}

void Body::setStatusMessage(const QString &text)
{
    execPanel.setStatusMsg(text);
}

Body::~Body()
{
    stopExecThread();
}

void Body::stopExecThread()
{
    if (!execThread.isRunning())
        return;
    // Stop a run first, inside the executor's thread, so that its timer dies
    // stopped; then leave that thread's loop.
    QMetaObject::invokeMethod(
        &executor,
        [this] {
            executor.stop(false);
            execThread.quit();
        },
        Qt::QueuedConnection);
    execThread.wait();
}

void Body::closeEvent(QCloseEvent *event)
{
    if (watch.isRunning()) {
        // Where the run was, so that it can be resumed by hand after a restart.
        logWindow->log(tr("The run was interrupted at entry %1, stage \"%2\"; after a restart, load the "
                          "schedule and run it again from that entry (Resume with This(Begin)).")
                               .arg(watch.position() + 1)
                               .arg(watch.stageName()),
                       Qt::red);
    }
    stopExecThread();
    record.flush(2000);
    QFrame::closeEvent(event);
    emit closed();
}

ScheduleEdit *Body::makeEditor(QWidget *parent)
{
    auto *e = new ScheduleEdit(parent);
    connect(e, &ScheduleEdit::insertUp, this, &Body::insertUp);
    connect(e, &ScheduleEdit::insertDown, this, &Body::insertDown);
    connect(e, &ScheduleEdit::copy, this, &Body::copy);
    connect(e, &ScheduleEdit::cut, this, &Body::cut);
    connect(e, &ScheduleEdit::blockFileProblem, this, [this](const QString &text) { logWindow->log(text, Qt::red); });
    // The store follows every edit, so the executor sees the entry as shown.
    connect(e, &ScheduleEdit::entryChanged, this, [this, e] {
        if (e->entryId)
            store.set(e->entryId, e->entry());
        planRefresh.start();
    });
    return e;
}

ScheduleStore::Id Body::idOf(const ScheduleEdit *e) const
{
    return e ? e->entryId : 0;
}

// A new entry with its editor (for the cut buffer).
ScheduleEdit *Body::newEntry()
{
    ScheduleEdit *e = makeEditor(nullptr);
    e->entryId = store.add(e->entry());
    return e;
}

void Body::noticedEntryLoaded(ScheduleStore::Id id)
{
    // The executor read the entry's block file: show the rows it sent.
    const qsizetype i = list->indexOfId(id);
    ScheduleEdit *e = i >= 0 ? list->liveEditor(i) : nullptr;
    ScheduleEntry value;
    if (e && store.get(id, value))
        e->setEntry(value);
}

ScheduleEdit *Body::senderEntry() const
{
    return qobject_cast<ScheduleEdit *>(sender());
}

void Body::showSs()
{
    QGridLayout *cutGrid = cutBufferFrame.entryLayout();
    takeAllItems(cutGrid);
    for (qsizetype i = 0; i < cutBuffer.size(); i++)
        cutGrid->addWidget(cutBuffer.at(cutBuffer.size() - 1 - i), int(i), 0);
    list->relayout();
    planRefresh.start();
}

void Body::newAtTop()
{
    list->insert(0, store.add(ScheduleEntry()));
    showSs();
}

void Body::newAtBottom()
{
    list->insert(list->size(), store.add(ScheduleEntry()));
    showSs();
}

void Body::cut()
{
    ScheduleEdit *e = senderEntry();
    const qsizetype at = list->indexOf(e);
    if (at >= 0)
        cutBuffer.append(list->take(at));
    showSs();
}

void Body::copy()
{
    ScheduleEdit *e = senderEntry();
    if (list->indexOf(e) >= 0) {
        ScheduleEdit *dup = newEntry();
        QStringList errors;
        QStringList warnings;
        dup->fromFieldList(e->toFieldList(), errors, warnings);
        cutBuffer.append(dup);
    }
    showSs();
}

void Body::insertFromCutBuffer(int offset)
{
    ScheduleEdit *e = senderEntry();
    const qsizetype at = list->indexOf(e);
    if (at >= 0 && !cutBuffer.isEmpty()) {
        ScheduleEdit *back = cutBuffer.takeLast();
        list->insert(at + offset, back->entryId, back);
    }
    showSs();
}

void Body::insertUp()
{
    insertFromCutBuffer(0);
}

void Body::insertDown()
{
    insertFromCutBuffer(1);
}

void Body::comeBackAtBottom()
{
    if (!cutBuffer.isEmpty()) {
        ScheduleEdit *back = cutBuffer.takeLast();
        list->insert(list->size(), back->entryId, back);
    }
    showSs();
}

void Body::clear()
{
    while (!list->isEmpty())
        cutBuffer.append(list->take(list->size() - 1));
    showSs();
}

void Body::saveSchedule()
{
    savingSchedule = true;
    scheduleDialog.setWindowTitle(tr("Save Meas. Schedule"));
    scheduleDialog.setAcceptMode(QFileDialog::AcceptSave);
    scheduleDialog.setFileMode(QFileDialog::AnyFile);
    scheduleDialog.show();
}

void Body::loadSchedule()
{
    savingSchedule = false;
    scheduleDialog.setWindowTitle(tr("Select Meas. Schedule"));
    scheduleDialog.setAcceptMode(QFileDialog::AcceptOpen);
    scheduleDialog.setFileMode(QFileDialog::ExistingFile);
    scheduleDialog.show();
}

void Body::scheduleFileSelected(const QString &fname)
{
    if (fname.isEmpty())
        return;
    if (savingSchedule) {
        QList<ScheduleEntry> values;
        values.reserve(list->size());
        for (qsizetype i = 0; i < list->size(); ++i) {
            ScheduleEntry value;
            store.get(list->idAt(i), value);
            values << value;
            // The file keeps the line, but reading skips it as a comment.
            if (values.last().holderNo.startsWith(QLatin1Char('#')))
                logWindow->log(tr("Entry %1: its Holder No. starts with \"#\"; the line is written, "
                                  "but loading the file will skip it as a comment.").arg(i + 1),
                               QColor(255, 128, 0));
        }
        if (scheduleCsv.writeCsv(fname, values)) {
            ui.ScheduleFile->setText(fname);
        } else {
            const QString msg = tr("Cannot save the schedule to [%1]; the file is unchanged.").arg(fname);
            logWindow->log(msg, Qt::red);
            if (!saveErrorBox) {
                saveErrorBox = std::make_unique<QMessageBox>(QMessageBox::Warning, tr("Pravix"), QString(),
                                                             QMessageBox::Ok);
                saveErrorBox->setModal(false);
            }
            saveErrorBox->setText(msg);
            saveErrorBox->show();
        }
    } else {
        QList<ScheduleEntry> read;
        const bool ok = scheduleCsv.readCsv(fname, read);
        if (!ok) {
            logWindow->log(tr("Cannot read the schedule [%1]").arg(fname), Qt::red);
        } else {
            if (scheduleCsv.readAsLatin1())
                logWindow->log(tr("The schedule [%1] is not UTF-8; it was read as Latin-1.").arg(fname));
            // "Clear on Load" parks the current entries in the cut buffer, where
            // "Come Back at Bottom" finds them again.
            if (ui.ClearOnLoad->isChecked())
                clear();
            ui.ScheduleFile->setText(fname);
        }
        for (const ScheduleEntry &value : std::as_const(read))
            list->insert(list->size(), store.add(value));
    }
    showSs();
}

void Body::checkSchedule()
{
    QStringList bad;
    for (qsizetype i = 0; i < list->size(); i++) {
        ScheduleEntry value;
        store.get(list->idAt(i), value);
        ScheduleEntry scratch;
        QStringList errors;
        QStringList warnings;
        if (!scratch.fromFieldList(value.toFieldList(), errors, warnings)) {
            bad << QString::number(i + 1);
            logWindow->log(tr("Entry %1: %2").arg(i + 1).arg(errors.join(QLatin1Char(' '))), Qt::red);
        }
    }
    if (bad.isEmpty())
        logWindow->log(tr("Check: no errors in %n entries", nullptr, int(list->size())));
    else
        logWindow->log(tr("Check: %n entries with errors: %1", nullptr, int(bad.size())).arg(bad.join(QStringLiteral(", "))),
                       Qt::red);
    QList<Finding> findings;
    preflight(&findings);
    list->showFindings(findings);
    checkView()->setFindings(findings);
    checkView()->show();
    checkView()->raise();
}

QList<ScheduleEntry> Body::values() const
{
    QList<ScheduleEntry> out;
    out.reserve(list->size());
    for (qsizetype i = 0; i < list->size(); ++i) {
        ScheduleEntry v;
        store.get(list->idAt(i), v);
        out << v;
    }
    return out;
}

bool Body::preflight(QList<Finding> *findings)
{
    const QList<Finding> found = ::checkSchedule(values());
    bool errors = false;
    for (const Finding &f : found) {
        errors = errors || f.severity == Finding::Error;
        if (f.severity == Finding::Warning)
            logWindow->log(tr("Entry %1: %2").arg(f.position + 1).arg(f.text), QColor(255, 128, 0));
    }
    if (findings)
        *findings = found;
    return !errors;
}

void Body::startMeas()
{
    for (qsizetype i = 0; i < list->size(); ++i)
        list->setStyle(i, QString());
    // The same check as the Check button: errors ask the operator first,
    // warnings are only logged.
    QList<Finding> findings;
    if (preflight(&findings)) {
        startRun();
        return;
    }
    list->showFindings(findings);
    checkView()->setFindings(findings);
    checkView()->show();
    if (!confirmBox) {
        confirmBox = std::make_unique<QMessageBox>(QMessageBox::Warning, tr("Pravix"), QString(),
                                                   QMessageBox::Yes | QMessageBox::No);
        confirmBox->setObjectName(QStringLiteral("StartAnyway"));
        confirmBox->setModal(false);
        connect(confirmBox.get(), &QMessageBox::finished, this, [this](int result) {
            if (result == QMessageBox::Yes)
                startRun();
        });
    }
    int errors = 0;
    for (const Finding &f : std::as_const(findings))
        errors += f.severity == Finding::Error;
    confirmBox->setText(tr("The check found %n error(s) in the schedule (see the check window). Start anyway?",
                           nullptr, errors));
    confirmBox->show();
}

void Body::startRun()
{
    const QList<ScheduleStore::Id> ids = list->ids();
    watchRun(ids, 0, false);
    setStatusMessage(recordingMessage);
    emit startExec(ids);
}

// The run (or the resumed one) is followed from position from on: plan,
// record, the executor's stage figures, progress and the published state.
void Body::watchRun(const QList<ScheduleStore::Id> &ids, int from, bool resumed)
{
    watch.runStarting(ids, from, ui.ScheduleFile->text(), resumed);
    const QHash<int, QList<double>> estimates = watch.stageEstimates();
    QMetaObject::invokeMethod(&executor, [this, estimates] { executor.setStageEstimates(estimates); },
                              Qt::QueuedConnection);
    progressTimer.start();
    runState.noticedRunStart(int(ids.size()), watch.plan().end);
}

void Body::stopMeas()
{
    watch.stopRequested();
    emit stopExec(true);
}

void Body::resumeMeas()
{
    Exec::ResumeMode mode = Exec::FromHere;
    if (ui.ResumeFromHere->isChecked())
        mode = Exec::FromHere;
    else if (ui.ResumeFromInit->isChecked())
        mode = Exec::FromInit;
    else if (ui.ResumeFromNext->isChecked())
        mode = Exec::FromNext;
    if (!watch.isRunning())
        watchRun(list->ids(), qMax(0, watch.position() + (mode == Exec::FromNext ? 1 : 0)), true);
    emit resumeExec(mode);
}

void Body::noticedExecuting(int idx)
{
    ui.CurrentNo->setText(QString::number(idx + 1));
    for (qsizetype i = 0; i < list->size(); i++)
        list->setStyle(i, i == idx ? runningStyle : QString());
    list->setCurrent(idx);
    list->scrollTo(idx);
}

void Body::noticedExecFinished(bool ok)
{
    bool isInt = false;
    int n = ui.CurrentNo->text().toInt(&isInt);
    if (!isInt)
        n = 0;
    if (n >= 1 && n <= list->size())
        list->setStyle(n - 1, ok ? finishedStyle : errorStyle);
    ui.CurrentNo->setText(QStringLiteral("-"));
    progressTimer.stop();
}

void Body::updateProgress()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int total = watch.entriesToRun();
    ui.RunProgress->setRange(0, qMax(1, total));
    ui.RunProgress->setValue(qMin(watch.entriesDone(), qMax(1, total)));
    if (total == 0) {
        ui.EstimatedEnd->clear();
        ui.NextOperator->clear();
        return;
    }
    const RunProgress &progress = watch.runProgress();
    if (watch.isRunning())
        runState.setEstimatedEnd(progress.estimatedEnd(now));
    const QString end = watch.isRunning()
            ? tr("End ~ %1").arg(QLocale().toString(progress.estimatedEnd(now), QStringLiteral("MM/dd hh:mm")))
            : QString();
    ui.EstimatedEnd->setText(end);
    QString next;
    if (watch.isRunning()) {
        const RunProgress::OperatorPoint point = progress.nextOperatorPoint(now);
        if (point.planIndex >= 0 && !point.prompts.isEmpty()) {
            next = tr("Operator needed ~ %1 at entry %2: %3")
                           .arg(QLocale().toString(point.at, QStringLiteral("hh:mm")))
                           .arg(point.position + 1)
                           .arg(point.prompts.first().action);
        }
    }
    ui.NextOperator->setText(next);
    if (planWin && planWin->isVisible()) {
        planWin->setNow(now);
        planWin->setProgressText(watch.isRunning() ? end + (next.isEmpty() ? QString() : QStringLiteral("; ") + next)
                                                   : QString());
    }
}

PlanWindow *Body::planWindow()
{
    if (!planWin) {
        planWin = std::make_unique<PlanWindow>();
        connect(planWin.get(), &PlanWindow::entryActivated, this, [this](int position) { list->scrollTo(position); });
    }
    return planWin.get();
}

CheckView *Body::checkView()
{
    if (!checkWin) {
        checkWin = std::make_unique<CheckView>();
        connect(checkWin.get(), &CheckView::findingActivated, this, &Body::noticedFindingActivated);
    }
    return checkWin.get();
}

HistoryWindow *Body::historyWindow()
{
    if (!historyWin) {
        historyWin = std::make_unique<HistoryWindow>();
        connect(historyWin.get(), &HistoryWindow::loadAsSchedule, this, &Body::appendFieldLists);
    }
    return historyWin.get();
}

void Body::refreshPlan()
{
    // During a run the window shows the run's own plan, corrected as it goes.
    if (!planWin || !planWin->isVisible())
        return;
    planWin->setPlan(watch.isRunning() ? watch.plan() : watch.planFor(list->ids(), 0));
    updateProgress();
}

void Body::showPlan()
{
    PlanWindow *w = planWindow();
    w->show();
    w->raise();
    refreshPlan();
}

void Body::showHistory()
{
    HistoryWindow *w = historyWindow();
    w->openRecord(record.target());
    w->show();
    w->raise();
}

void Body::appendFieldLists(const QList<QStringList> &fieldLists)
{
    for (const QStringList &fields : fieldLists) {
        ScheduleEntry v;
        QStringList errors, warnings;
        v.fromFieldList(fields, errors, warnings);
        list->insert(list->size(), store.add(v));
    }
    showSs();
}

void Body::noticedFindingActivated(int position)
{
    if (position < 0 || position >= list->size())
        return;
    list->scrollTo(position);
    // The entry's error box, with what the check found for it.
    QStringList texts;
    for (const Finding &f : checkView()->findings()) {
        if (f.position == position)
            texts << f.text;
    }
    ScheduleEdit *e = list->editorAt(position);
    QMessageBox *box = e->errorsBox();
    if (!texts.isEmpty())
        box->setText(texts.join(QLatin1Char('\n')));
    ScheduleEdit::showInFront(box);
}

void Body::noticedCurrentExecStage(const QString &stage)
{
    ui.StageName->setText(stage);
}

// ---- STARS traffic ---------------------------------------------------------

void Body::sendStartUpLine(const QString &line)
{
    QString to;
    const QString cmd = takeItem(line, to);
    starsPanel->sendCmd(QString(), to, cmd);
}

void Body::starsIsReady()
{
    starsPanel->sendCmd(QString(), QStringLiteral("System"), QStringLiteral("listnodes"));
    starsPanel->sendCmd(QString(), QStringLiteral("System"), QStringLiteral("flgon %1").arg(targetName));
    for (const QString &line : std::as_const(initCmdsOnStars))
        sendStartUpLine(line);
}

void Body::targetIsReady()
{
    starsPanel->sendCmd(QString(), targetCh, QStringLiteral("RemoteOn"));
    for (const QString &line : std::as_const(initCmdsOnTarget))
        sendStartUpLine(line);
    emit setTargetIsReady(true);
}

void Body::anyAsk(const AMsg &msg)
{
    starsPanel->sendAns(msg, QStringLiteral("Er: Unknown Command"));
    logWindow->log(QStringLiteral("**** Er: %1").arg(msg.msg), Qt::black);
}

void Body::anyAns(const AMsg &msg)
{
    link.anyAns(msg);
}

void Body::anyEvent(const AMsg &msg)
{
    link.anyEvent(msg);
}
