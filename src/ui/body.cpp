#include "body.h"

#include "config.h"
#include "logarea.h"
#include "scheduleedit.h"
#include "stars.h"
#include "uidebug.h"
#include "units.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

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
    stopExecThread();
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
    // The store follows every edit, so the executor sees the entry as shown.
    connect(e, &ScheduleEdit::entryChanged, this, [this, e] {
        if (e->entryId)
            store.set(e->entryId, e->entry());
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
    scheduleDialog.setAcceptMode(QFileDialog::AcceptSave);
    scheduleDialog.setFileMode(QFileDialog::AnyFile);
    scheduleDialog.show();
}

void Body::loadSchedule()
{
    savingSchedule = false;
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
}

void Body::startMeas()
{
    for (qsizetype i = 0; i < list->size(); ++i)
        list->setStyle(i, QString());
    emit startExec(list->ids());
}

void Body::stopMeas()
{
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
    emit resumeExec(mode);
}

void Body::noticedExecuting(int idx)
{
    ui.CurrentNo->setText(QString::number(idx + 1));
    for (qsizetype i = 0; i < list->size(); i++)
        list->setStyle(i, i == idx ? runningStyle : QString());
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
