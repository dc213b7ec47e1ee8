#include "body.h"

#include "checkview.h"
#include "datacheckview.h"
#include "historywindow.h"
#include "nightplan.h"
#include "planwindow.h"
#include "screenfit.h"

#include "config.h"
#include "logarea.h"
#include "scheduleedit.h"
#include "settings.h"
#include "stagescript.h"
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
#include <QStandardPaths>
#include <QTime>

#include <cmath>

namespace {

// A row's colour in a run. Its texts, those of fields not in use too, are
// dark enough to read on it (4.5:1 and more).
QString rowStyle(const char *background)
{
    return QStringLiteral("* { background-color: %1; color: rgb(0, 0, 0); } *:disabled { color: rgb(72, 72, 72); }")
            .arg(QLatin1String(background));
}

const QString runningStyle = rowStyle("rgb(211, 255, 241)");
const QString finishedStyle = rowStyle("rgb(176, 192, 192)");
const QString errorStyle = rowStyle("rgb(255, 192, 192)");

// An entry as closing compares it with the list last loaded, saved or
// resumed. The measuring times and blocks of an entry defined by a block
// file are the file's: the executor reads it again at every run and shows
// what it read, which is no edit of the operator's.
QStringList comparedFields(const ScheduleEntry &v)
{
    // Holder No. to the block file's name; the measuring times, block
    // count, unit and rows follow.
    const int fieldsBeforeTimes = 15;
    QStringList f = v.toFieldList();
    if (v.blockDefType == int(BlockDefType::DefinitionFile))
        f = f.mid(0, fieldsBeforeTimes);
    return f;
}

// Empties a grid without touching the widgets it held.
void takeAllItems(QGridLayout *grid)
{
    while (QLayoutItem *item = grid->takeAt(0))
        delete item;
}

} // namespace

Body::Body(QWidget *parent)
    : QFrame(parent)
    , runSession(std::make_unique<RunSession>(RunSession::optionsFromConfig()))
    , store(runSession->store())
    , watch(*runSession->runWatch())
{
    ui.setupUi(this);
    // This window and every other one open inside the screen, whatever their
    // forms ask for; the list of entries scrolls.
    fitWindowsToScreen();
    ui.InfoLayout->addWidget(&execPanel, 0, 0);
    ui.MainLayout->setAlignment(Qt::AlignTop);

    const QString rootDir = rootDirectory();
    RunSession *session = runSession.get();

    logWindow = std::make_unique<LogArea>(nullptr, 2000);
    // The log outlives the window: every line also goes to the day's file.
    QString logDir = settings().logDir;
    if (logDir.isEmpty()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!data.isEmpty())
            logDir = data + QStringLiteral("/log");
    }
    logWindow->setLogDir(logDir);
    // The panel shows the session's client, with the configured settings.
    starsPanel = ui.StarsCtrl;
    starsPanel->setClient(session->client());
    for (QLabel *l : starsPanel->headerLabels())
        l->hide();
    starsPanel->setLogSendingMsg(true);
    logWindow->setVisible(ui.ShowStarsLog->isChecked());
    connect(ui.ShowStarsLog, &QCheckBox::toggled, logWindow.get(), &QWidget::setVisible);
    connect(session, &RunSession::log, logWindow.get(), &LogArea::log);
    // A simulated measurement program: the record keeps its scale, and such
    // runs never teach the plan their durations.
    simScale = settings().simTimeScale.value_or(-1);
    if (simScale >= 0) {
        session->runWatch()->setTimeScale(simScale);
        // The simulated ring dumps on the simulator's clock; the beam settles on it too.
        session->beamWatch()->setTimeScale(simScale);
    }

    starsPanel->show();
    logWindow->show();
    logWindow->setVisible(ui.ShowLog->isChecked());
    ui.StarsFrame->setVisible(ui.ShowStarsStat->isChecked());
    connect(ui.ShowLog, &QCheckBox::toggled, logWindow.get(), &QWidget::setVisible);
    connect(ui.ShowStarsStat, &QCheckBox::toggled, ui.StarsFrame, &QWidget::setVisible);

    cutBufferFrame.setWindowTitle(tr("Pravix / Cut Buffer"));
    connect(ui.ShowCutBuffer, &QCheckBox::toggled, &cutBufferFrame, &QWidget::setVisible);

    // The list makes editors for the entries in view only.
    list = std::make_unique<EntryList>(ui.MainScroll, ui.MainLayout, &store,
                                       [this](QWidget *parent) { return makeEditor(parent); });

    // Each entry's data check: a mark on its row, and the Spectrum window.
    dataChecks = std::make_unique<DataCheckView>(session, list.get());
    connect(ui.Spectrum, &QPushButton::clicked, dataChecks.get(), &DataCheckView::showSpectrum);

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

    // What the run shows.
    connect(session, &RunSession::entryInterrupted, this, &Body::noticedEntryInterrupted);
    connect(session, &RunSession::finished, this, &Body::noticedRunEnd);
    connect(session, &RunSession::finished, this, &Body::noticedExecFinished);
    connect(session, &RunSession::executing, this, &Body::noticedExecuting);
    connect(session, &RunSession::currentStage, this, &Body::noticedCurrentExecStage);
    connect(session, &RunSession::newPrompt, &promptList, &Prompter::addPrompt);
    connect(session, &RunSession::flagChanged, &execPanel, &ExecCtrl::setFlag);
    connect(session, &RunSession::errMsg, &execPanel, &ExecCtrl::setErrMsg);
    connect(session, &RunSession::errRemoteMsg, &execPanel, &ExecCtrl::setErrRemoteMsg);
    connect(session, &RunSession::entryLoaded, this, &Body::noticedEntryLoaded);
    connect(session, &RunSession::statusMessage, this, &Body::setStatusMessage);
    connect(session, &RunSession::runChanged, this, &Body::updateProgress);
    connect(session, &RunSession::entryFailed, this, &Body::noticedEntryFailed);
    connect(session, &RunSession::waitingForBeam, &execPanel, &ExecCtrl::setWaitingForBeam);

    // The panel's visibility is the window's own: no round trip through the executor's thread.
    connect(ui.ShowExecStat, &QCheckBox::toggled, &execPanel, &QWidget::setVisible);
    execPanel.setVisible(ui.ShowExecStat->isChecked());

    scheduleDialog.setWindowTitle(tr("Select Meas. Schedule"));
    // "any" must show files without an extension too: its pattern is "*".
    scheduleDialog.setNameFilters({tr("csv (*.csv)"), tr("any (*)")});
    scheduleDialog.setDirectory(rootDir);

    connect(&promptList, &Prompter::ok, session, &RunSession::acknowledgePrompt);
    connect(&promptList, &Prompter::stat, session, &RunSession::setPromptsOpen);
    promptList.askStat();
    // Open prompts show on the message line and the running entry's row; the
    // prompter opens beside the run controls.
    promptList.setAnchor(ui.frame);
    connect(&promptList, &Prompter::waiting, &execPanel, &ExecCtrl::showOperatorWait);
    connect(&promptList, &Prompter::waiting, list.get(), &EntryList::showOperatorWait);
    // A prompt nobody answers brings the prompter back, minimised or buried.
    connect(session, &RunSession::promptsOverdue, &promptList, &Prompter::bringBack);

    progressTimer.setInterval(1000);
    connect(&progressTimer, &QTimer::timeout, this, &Body::updateProgress);

    connect(ui.Plan, &QPushButton::clicked, this, &Body::showPlan);
    connect(ui.History, &QPushButton::clicked, this, &Body::showHistory);
    planRefresh.setSingleShot(true);
    planRefresh.setInterval(300);
    connect(&planRefresh, &QTimer::timeout, this, &Body::refreshPlan);
    ui.RunProgress->setRange(0, 1);
    ui.RunProgress->setValue(0);
    // The counter shows from the first Start on.
    ui.RunProgress->setTextVisible(false);
    // Why recording is off, when the record could not be opened.
    if (!session->recordingMessage().isEmpty()) {
        logWindow->log(session->recordingMessage(), Qt::red);
        setStatusMessage(session->recordingMessage());
    }
}

void Body::setStatusMessage(const QString &text)
{
    execPanel.setStatusMsg(text);
}

Body::~Body()
{
    runSession->close();
}

QMessageBox *Body::question(std::unique_ptr<QMessageBox> &box, const char *name,
                           QMessageBox::StandardButtons buttons, const std::function<void(int)> &answer)
{
    if (!box) {
        box = std::make_unique<QMessageBox>(QMessageBox::Question, tr("Pravix"), QString(), buttons, this);
        box->setWindowFlag(Qt::Window);
        box->setObjectName(QString::fromLatin1(name));
        box->setModal(false);
        connect(box.get(), &QMessageBox::finished, this, answer);
    }
    return box.get();
}

bool Body::closeNow()
{
    closeAnswered = true;
    return close();
}

void Body::markSaved()
{
    savedFields.clear();
    for (const ScheduleEntry &v : values())
        savedFields << comparedFields(v);
}

bool Body::hasUnsavedEdits() const
{
    const QList<ScheduleEntry> now = values();
    if (now.size() != savedFields.size())
        return true;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (comparedFields(now.at(i)) != savedFields.at(i))
            return true;
    }
    return false;
}

void Body::closeEvent(QCloseEvent *event)
{
    if (!closeAnswered && runSession->isRunning()) {
        event->ignore();
        QMessageBox *box = question(quitRunBox, "QuitDuringRun", QMessageBox::Yes | QMessageBox::No, [this](int r) {
            if (r != QMessageBox::Yes)
                return;
            // The run is stopped by the close; the edits are still asked about.
            if (!hasUnsavedEdits())
                closeAnswered = true;
            close();
        });
        // Enter answers prompts all night: here it, and Escape, keep the run.
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        box->setText(tr("A run is in progress (entry %1, stage %2). Stop it and quit?")
                             .arg(watch.position() + 1)
                             .arg(watch.stageName()));
        box->show();
        box->raise();
        box->activateWindow();
        return;
    }
    if (!closeAnswered && hasUnsavedEdits()) {
        event->ignore();
        QMessageBox *box = question(unsavedBox, "UnsavedSchedule",
                                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, [this](int r) {
            if (r == QMessageBox::Discard) {
                closeAnswered = true;
                close();
            } else if (r == QMessageBox::Save) {
                closeAfterSave = true;
                if (ui.ScheduleFile->text().isEmpty()) {
                    saveSchedule();
                } else {
                    savingSchedule = true;
                    scheduleFileSelected(ui.ScheduleFile->text());
                }
            }
        });
        box->setText(tr("The schedule has edits that are not saved."));
        box->show();
        box->raise();
        box->activateWindow();
        return;
    }
    runSession->close();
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
    connect(e, &ScheduleEdit::operatorNoteClicked, &promptList, &Prompter::bringBack);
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
    loadedRun = RecordQuery::NewestRun();
    loadedRunAt = -1;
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
            markSaved();
            if (closeAfterSave) {
                closeAnswered = true;
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            }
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
        const bool wasEmpty = list->isEmpty();
        for (const ScheduleEntry &value : std::as_const(read))
            list->insert(list->size(), store.add(value));
        // The list is the file now: nothing to save. A new schedule's run
        // counter starts empty.
        if (ok && wasEmpty)
            markSaved();
        if (ok && !runSession->isRunning()) {
            runDone.clear();
            runTotal = 0;
            ui.RunProgress->setTextVisible(false);
            ui.RunProgress->setRange(0, 1);
            ui.RunProgress->setValue(0);
        }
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
        startWhenReachable();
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
                startWhenReachable();
        });
    }
    int errors = 0;
    for (const Finding &f : std::as_const(findings))
        errors += f.severity == Finding::Error;
    confirmBox->setText(tr("The check found %n error(s) in the schedule (see the check window). Start anyway?",
                           nullptr, errors));
    confirmBox->show();
}

void Body::startWhenReachable()
{
    const QString why = runSession->notReadyReason();
    if (why.isEmpty()) {
        startRun();
        return;
    }
    QMessageBox *box = question(connectionBox, "StartWithoutConnection", QMessageBox::Yes | QMessageBox::No,
                                [this](int r) {
                                    if (r == QMessageBox::Yes)
                                        startRun();
                                });
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("%1 Start anyway?").arg(why));
    box->show();
    box->raise();
}

void Body::startRun()
{
    // A run taken with Load only and not resumed is given up now.
    if (loadedRun.runId > 0) {
        runSession->runRecord()->markAbandoned(loadedRun.runId);
        loadedRun = RecordQuery::NewestRun();
        loadedRunAt = -1;
    }
    runDone.clear();
    for (const int i : std::as_const(runFailed)) {
        if (i < list->size())
            list->setToolTip(i, QString());
    }
    runFailed.clear();
    runErrors = 0;
    runTotal = int(list->size());
    lastExecuting = -1;
    interruptedAt = -1;
    ui.RunProgress->setTextVisible(true);
    runSession->start(list->ids(), ui.ScheduleFile->text());
    progressTimer.start();
}

void Body::stopMeas()
{
    runSession->stop();
}

void Body::resumeMeas()
{
    // After Load only, Resume goes on with the interrupted run of the record.
    if (loadedRun.runId > 0 && loadedRunAt >= 0 && !runSession->isRunning()) {
        resumeStoredRun(loadedRun.runId, loadedRunAt);
        return;
    }
    Exec::ResumeMode mode = Exec::FromHere;
    if (ui.ResumeFromHere->isChecked())
        mode = Exec::FromHere;
    else if (ui.ResumeFromInit->isChecked())
        mode = Exec::FromInit;
    else if (ui.ResumeFromNext->isChecked())
        mode = Exec::FromNext;
    runSession->resume(mode, list->ids(), ui.ScheduleFile->text());
    progressTimer.start();
}

void Body::noticedExecuting(int idx)
{
    // The entry before has ended, unless it was cut off in its middle.
    if (lastExecuting >= 0 && lastExecuting != idx && lastExecuting != interruptedAt
        && !runFailed.contains(lastExecuting))
        runDone.insert(lastExecuting);
    if (idx != interruptedAt)
        interruptedAt = -1;
    lastExecuting = idx;
    ui.CurrentNo->setText(QString::number(idx + 1));
    // Entries done in this run look done; those to come keep their colours.
    for (qsizetype i = 0; i < list->size(); i++)
        list->setStyle(i, i == idx                     ? runningStyle
                          : runFailed.contains(int(i)) ? errorStyle
                          : runDone.contains(int(i))   ? finishedStyle
                                                       : QString());
    list->setCurrent(idx);
    list->scrollTo(idx);
}

void Body::noticedExecFinished(bool ok)
{
    bool isInt = false;
    int n = ui.CurrentNo->text().toInt(&isInt);
    if (!isInt)
        n = 0;
    // An entry cut off in its middle keeps its own colour: it is not done.
    if (n >= 1 && n <= list->size())
        list->setStyle(n - 1, !ok || runFailed.contains(n - 1) ? errorStyle
                              : n - 1 == interruptedAt         ? QString()
                                                               : finishedStyle);
    ui.CurrentNo->setText(QStringLiteral("-"));
    progressTimer.stop();
}

void Body::noticedEntryInterrupted(int position, const QString &stage, bool byStop)
{
    interruptedAt = position;
    // Resume must not skip the entry: it is measured again from its beginning.
    ui.ResumeFromInit->setChecked(true);
    QString text = tr("Entry %1 was interrupted at stage %2: Resume measures it again from its beginning")
                           .arg(position + 1)
                           .arg(stage);
    if (byStop)
        text += runSession->stopsTarget() ? tr(". The stop commands were sent to the measurement program.")
                                          : tr(". The measurement program was told nothing: its scan goes on.");
    setStatusMessage(text);
}

void Body::noticedRunEnd(bool ok)
{
    if (!ok) {
        ++runErrors;
        return;
    }
    if (lastExecuting >= 0 && lastExecuting != interruptedAt && !runFailed.contains(lastExecuting))
        runDone.insert(lastExecuting);
    // The session says how the run ended ("Run finished at …", with the
    // data) on the message line, once the last data checks are in.
    updateProgress();
}

void Body::noticedEntryFailed(int position, const QString &reason)
{
    runFailed.insert(position);
    if (position >= 0 && position < list->size()) {
        list->setStyle(position, errorStyle);
        list->setToolTip(position, reason);
    }
}

void Body::updateProgress()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int total = watch.entriesToRun();
    // The counter goes on over every Resume: entries done of those at Start.
    ui.RunProgress->setRange(0, qMax(1, runTotal));
    ui.RunProgress->setValue(qMin(int(runDone.size()), qMax(1, runTotal)));
    if (total == 0) {
        ui.EstimatedEnd->clear();
        ui.NextOperator->clear();
        return;
    }
    const RunProgress &progress = watch.runProgress();
    if (watch.isRunning())
        runSession->runStatePublisher()->setEstimatedEnd(progress.estimatedEnd(now));
    QString end = watch.isRunning()
            ? tr("End ~ %1").arg(QLocale().toString(progress.estimatedEnd(now), QStringLiteral("yyyy-MM-dd hh:mm")))
            : QString();
    // After the operator leaves, a prompt waits for someone to come back:
    // the estimate includes the waits still ahead.
    const OperatorHours hours = planWin ? planWin->hours() : OperatorHours::fromSettings(settings());
    NightView night;
    if (watch.isRunning() && hours.isSet()) {
        night = NightView::compute(progress.plan(), hours);
        const int done = progress.done();
        const double waited = done > 0 && done <= night.shift.size() ? night.shift.at(done - 1) : 0;
        const double ahead = night.waitSeconds - waited;
        if (ahead > 0)
            end = tr("End ~ %1").arg(QLocale().toString(progress.estimatedEnd(now).addMSecs(qint64(ahead * 1000)),
                                                        QStringLiteral("yyyy-MM-dd hh:mm")));
    }
    ui.EstimatedEnd->setText(end);
    QString next;
    if (watch.isRunning()) {
        const RunProgress::OperatorPoint point = progress.nextOperatorPoint(now);
        const int at = watch.position();
        // The entry at work: needed now while its prompts are open, and not
        // at all once they are answered.
        const bool answered = point.position == at && promptList.openPrompts().isEmpty();
        const bool past = point.position < at && at >= 0;
        if (point.planIndex >= 0 && !point.prompts.isEmpty() && !answered && !past) {
            const bool nowNeeded = point.at <= now || (point.position == at && !promptList.openPrompts().isEmpty());
            next = tr("Operator needed ~ %1 at entry %2: %3")
                           .arg(nowNeeded ? tr("now") : QLocale().toString(point.at, QStringLiteral("hh:mm")))
                           .arg(point.position + 1)
                           .arg(point.prompts.first().action);
        }
    }
    const bool waitAhead = night.firstWaitIndex >= 0 && night.firstWaitIndex >= watch.runProgress().done();
    if (waitAhead)
        next += (next.isEmpty() ? QString() : QStringLiteral("; ")) + night.warning(watch.runProgress().plan());
    ui.NextOperator->setText(next);
    ui.NextOperator->setStyleSheet(waitAhead ? QStringLiteral("color: rgb(200, 0, 0);") : QString());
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
        planWin->setHours(OperatorHours::fromSettings(settings()));
        connect(planWin.get(), &PlanWindow::orderAccepted, this, &Body::applySuggestedOrder);
        connect(planWin.get(), &PlanWindow::undoRequested, this, &Body::undoSuggestedOrder);
        connect(planWin.get(), &PlanWindow::hoursChanged, this, &Body::updateProgress);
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
        connect(historyWin.get(), &HistoryWindow::spectrumRequested, dataChecks.get(),
                &DataCheckView::showStoredFile);
        // Entries loaded from History whose data files are in the list already
        // are numbered or kept as the operator chooses; what came is said.
        historyWin->setScheduleDataFiles([this] {
            QStringList names;
            ScheduleEntry e;
            for (const ScheduleStore::Id id : list->ids()) {
                if (store.get(id, e))
                    names << e.dataFile;
            }
            return names;
        });
        connect(historyWin.get(), &HistoryWindow::appended, this, [this](const QString &text) {
            logWindow->log(text);
            setStatusMessage(text);
        });
    }
    return historyWin.get();
}

void Body::refreshPlan()
{
    // During a run the window shows the run's own plan, corrected as it goes.
    if (!planWin || !planWin->isVisible())
        return;
    planWin->setRunning(watch.isRunning());
    if (!watch.isRunning()) {
        plannedIds = list->ids();
        QList<ScheduleEntry> values;
        values.reserve(plannedIds.size());
        for (const ScheduleStore::Id id : std::as_const(plannedIds)) {
            ScheduleEntry v;
            store.get(id, v);
            values << v;
        }
        planWin->setSchedule(values);
    }
    planWin->setPlan(watch.isRunning() ? watch.plan() : watch.planFor(list->ids(), 0));
    updateProgress();
}

void Body::applySuggestedOrder(const QList<int> &order)
{
    // The suggestion is of the list as it was planned: an edit since then
    // (an entry added, cut or moved) makes it stale.
    if (watch.isRunning() || list->ids() != plannedIds || order.size() != plannedIds.size()) {
        setStatusMessage(tr("The list changed since the order was suggested: suggest it again."));
        return;
    }
    orderBeforeSuggestion = plannedIds;
    list->reorder(order);
    showSs();
    planWin->setUndoAvailable(true);
    setStatusMessage(tr("The list is in the suggested order; Undo in the plan window brings the old order back."));
    refreshPlan();
}

void Body::undoSuggestedOrder()
{
    const QList<ScheduleStore::Id> now = list->ids();
    QList<int> order;
    for (const ScheduleStore::Id id : std::as_const(orderBeforeSuggestion)) {
        const qsizetype at = now.indexOf(id);
        if (at < 0)
            break;
        order << int(at);
    }
    if (watch.isRunning() || order.size() != now.size() || orderBeforeSuggestion.size() != now.size()) {
        setStatusMessage(tr("The list changed since the order was accepted: the old order cannot be brought back."));
        return;
    }
    list->reorder(order);
    orderBeforeSuggestion.clear();
    if (planWin)
        planWin->setUndoAvailable(false);
    showSs();
    setStatusMessage(tr("The list is back in its old order."));
    refreshPlan();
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
    // Read once the record has answered on another thread: never waited for here.
    w->openRecordWhenReachable(runSession->runRecord()->target());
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
