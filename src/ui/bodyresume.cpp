// The offer at start-up to resume the newest run of the record, when an
// earlier Pravix left it without an end (killed, power lost) or ended it
// "interrupted" (closed during the run, SIGTERM).
#include "body.h"

#include "logarea.h"
#include "runrecord.h"
#include "storedrun.h"

#include <QDate>
#include <QFileInfo>
#include <QPushButton>

void Body::offerResume()
{
    RunRecord *record = runSession->runRecord();
    if (!record->isOpen())
        return;
    connect(record, &RunRecord::newestRunRead, this, &Body::noticedNewestRun, Qt::SingleShotConnection);
    record->requestNewestRun();
}

QString Body::resumeOfferText(const RecordQuery::NewestRun &run)
{
    QString where = run.sample;
    if (!run.stageName.isEmpty())
        where = where.isEmpty() ? tr("stage %1").arg(run.stageName)
                                : tr("%1, stage %2").arg(where, run.stageName);
    const QString entry = where.isEmpty() ? QString::number(run.entryNumber)
                                          : tr("%1 (%2)").arg(run.entryNumber).arg(where);
    // A run of another day names its day too.
    const QString at = run.at.date() == QDate::currentDate() ? run.at.toString(QStringLiteral("hh:mm"))
                                                             : run.at.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    const QString file = run.file.isEmpty() ? tr("an unsaved schedule") : run.file;
    return tr("The run of %1 was interrupted at entry %2 at %3. Resume it from the beginning of entry %4?")
            .arg(file, entry, at)
            .arg(run.entryNumber);
}

void Body::noticedNewestRun(bool found, const RecordQuery::NewestRun &run)
{
    if (!found || !run.needsResumeOffer())
        return;
    // Older records keep no schedule with the run: the file stands for it.
    QList<ScheduleEntry> fromFile;
    if (run.schedule.isEmpty()) {
        if (!QFileInfo(run.file).isFile())
            return;
        if (!scheduleCsv.readCsv(run.file, fromFile)) {
            logWindow->log(tr("Cannot read the schedule [%1]").arg(run.file), Qt::red);
            return;
        }
    }
    offeredRun = run;
    offeredStored = StoredRun::check(run, fromFile);
    if (!resumeBox) {
        resumeBox = std::make_unique<QMessageBox>(QMessageBox::Question, tr("Pravix"), QString(),
                                                  QMessageBox::NoButton, this);
        resumeBox->setWindowFlag(Qt::Window);
        resumeBox->setObjectName(QStringLiteral("ResumeOffer"));
        resumeBox->setModal(false);
        QPushButton *resume = resumeBox->addButton(tr("Resume"), QMessageBox::AcceptRole);
        resume->setObjectName(QStringLiteral("Resume"));
        resumeBox->addButton(tr("Load only"), QMessageBox::ActionRole)->setObjectName(QStringLiteral("LoadOnly"));
        resumeBox->addButton(tr("Ignore"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("Ignore"));
        resumeBox->setDefaultButton(resume);
        connect(resumeBox.get(), &QMessageBox::buttonClicked, this, [this](QAbstractButton *b) {
            answerResumeOffer(b->objectName());
        });
    }
    QString text = resumeOfferText(run);
    const bool resumable = offeredStored.isResumable();
    if (!resumable) {
        // What is wrong is said, and nothing is run.
        text = tr("The run of %1 was interrupted at entry %2, and it cannot be resumed:")
                       .arg(run.file.isEmpty() ? tr("an unsaved schedule") : run.file)
                       .arg(run.entryNumber);
        for (const QString &p : offeredStored.problems())
            text += QLatin1Char('\n') + p;
        logWindow->log(text, Qt::red);
    }
    resumeBox->findChild<QPushButton *>(QStringLiteral("Resume"))->setVisible(resumable);
    resumeBox->findChild<QPushButton *>(QStringLiteral("LoadOnly"))->setVisible(offeredStored.isLoadable());
    resumeBox->setText(text);
    resumeBox->show();
    resumeBox->raise();
    resumeBox->activateWindow();
}

void Body::answerResumeOffer(const QString &answer)
{
    const RecordQuery::NewestRun run = offeredRun;
    const StoredRun stored = offeredStored;
    if (answer == QLatin1String("Ignore")) {
        runSession->runRecord()->markAbandoned(run.runId);
        return;
    }
    if ((answer == QLatin1String("Resume") && !stored.isResumable())
        || (answer == QLatin1String("LoadOnly") && !stored.isLoadable()))
        return;
    if (answer != QLatin1String("Resume") && answer != QLatin1String("LoadOnly"))
        return;
    if (runSession->isRunning())
        return;
    loadStoredRun(run, stored);
    if (answer == QLatin1String("LoadOnly")) {
        // Resume goes on with this run, when it can; Start begins a new one and gives it up.
        loadedRun = run;
        loadedRunAt = stored.isResumable() ? stored.resumeAt() : -1;
        ui.ResumeFromInit->setChecked(true);
        return;
    }
    // The list is the resumed run's, even where the file has changed since:
    // closing asks only about edits made from here on.
    markSaved();
    resumeStoredRun(run.runId, stored.resumeAt());
}

void Body::resumeStoredRun(qint64 runId, int at)
{
    loadedRun = RecordQuery::NewestRun();
    loadedRunAt = -1;
    // The interrupted entry is measured again from its beginning.
    const int position = qBound(0, at, int(list->size()));
    ui.ResumeFromInit->setChecked(true);
    runFailed.clear();
    runDone.clear();
    runErrors = 0;
    runTotal = int(list->size());
    for (int i = 0; i < position; ++i)
        runDone.insert(i);
    lastExecuting = -1;
    interruptedAt = -1;
    ui.RunProgress->setTextVisible(true);
    auto go = [this, runId, position] {
        runSession->resumeRun(runId, list->ids(), position, ui.ScheduleFile->text());
        progressTimer.start();
    };
    if (runSession->notReadyReason().isEmpty()) {
        go();
        return;
    }
    // Nothing may go out before the measurement program is there and has
    // had its start-up commands.
    setStatusMessage(tr("%1 The run resumes at entry %2 once it is there.")
                             .arg(runSession->notReadyReason())
                             .arg(position + 1));
    connect(runSession->targetLink(), &TargetLink::targetFound, this, [this, go] {
        if (runSession->isRunning())
            return;
        setStatusMessage(QString());
        go();
    }, Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void Body::loadStoredRun(const RecordQuery::NewestRun &run, const StoredRun &stored)
{
    const QList<ScheduleEntry> &values = stored.entries();
    const QString hashNow = run.file.isEmpty() ? QString() : RunRecord::fileHash(run.file);
    const bool fileChanged = !run.schedule.isEmpty() && !run.file.isEmpty() && hashNow != run.hash;
    if (fileChanged) {
        const QString text = hashNow.isEmpty()
                ? tr("The schedule [%1] is no longer there; the run's schedule as stored in the record is used.")
                          .arg(run.file)
                : tr("The schedule [%1] has changed since the run; the run's schedule as stored in the record "
                     "is used.")
                          .arg(run.file);
        logWindow->log(text, QColor(255, 128, 0));
        setStatusMessage(text);
    }
    clear();
    for (const ScheduleEntry &v : values)
        list->insert(list->size(), store.add(v));
    ui.ScheduleFile->setText(run.file);
    // The list is the file when the file is as it was.
    if (!fileChanged)
        markSaved();
    showSs();
}
