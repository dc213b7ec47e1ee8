#pragma once

#include "amsg.h"
#include "csv.h"
#include "entrylist.h"
#include "exec.h"
#include "execctrl.h"
#include "layoutframe.h"
#include "prompter.h"
#include "runsession.h"
#include "schedulecheck.h"
#include "schedulestore.h"
#include "storedrun.h"
#include "ui_body.h"

#include <QFileDialog>
#include <QFrame>
#include <QHash>
#include <QMessageBox>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class CheckView;
class DataCheckView;
class HistoryWindow;
class LogArea;
class PlanWindow;
class QCloseEvent;

class ScheduleEdit;
class Stars;

// The main window, a view of the run session: the schedule list with its cut
// buffer, the STARS panel, the status panel and the windows of prompts, log,
// plan, check and history. The operator's clicks become session calls.
class Body : public QFrame
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    // The schedule's editors in display order, every one made (for tests and
    // short lists; the window itself makes editors only for what is in view),
    // and the cut buffer (last is most recent).
    QList<ScheduleEdit *> schedule() { return list->editors(); }
    EntryList *entryList() const { return list.get(); }
    const QList<ScheduleEdit *> &cutBufferEntries() const { return cutBuffer; }
    LayoutFrame *cutBufferWindow() { return &cutBufferFrame; }
    QFileDialog *scheduleFileDialog() { return &scheduleDialog; }
    Prompter *prompter() { return &promptList; }
    LogArea *logArea() const { return logWindow.get(); }
    Stars *stars() const { return starsPanel; }
    // The run the window shows.
    RunSession *session() { return runSession.get(); }
    // The executor, for connecting to its signals; it runs in its own thread.
    Exec *exec() { return runSession->exec(); }
    ExecCtrl *execCtrl() { return &execPanel; }
    RunRecord *runRecord() { return runSession->runRecord(); }
    RunWatch *runWatch() { return runSession->runWatch(); }
    RunStatePublisher *runStatePublisher() { return runSession->runStatePublisher(); }
    Notifier *runNotifier() { return runSession->notifier(); }
    // SIM_TIME_SCALE: the measurement program is a simulator running at this
    // factor of real time; -1 when it is the real one (the key is absent).
    double simTimeScale() const { return simScale; }
    PlanWindow *planWindow();
    CheckView *checkView();
    HistoryWindow *historyWindow();
    // Each entry's data check on its row, and the Spectrum window.
    DataCheckView *dataCheckView() const { return dataChecks.get(); }
    TargetLink *targetLink() { return runSession->targetLink(); }
    // The entries as values, as the executor reads them.
    ScheduleStore &scheduleStore() { return runSession->store(); }
    ScheduleStore::Id idOf(const ScheduleEdit *e) const;
    QString target() const { return runSession->target(); }
    bool isSavingSchedule() const { return savingSchedule; }
    // Closes without asking, ending a run as "interrupted" (SIGTERM, SIGINT).
    bool closeNow();
    // The schedule differs from what was last loaded or saved.
    bool hasUnsavedEdits() const;
    void setSavingSchedule(bool f) { savingSchedule = f; }
    // Asks the record for its newest run and offers to resume it when an
    // earlier Pravix left it unfinished; the window's start-up calls it.
    void offerResume();
    QMessageBox *resumeOfferBox() const { return resumeBox.get(); }
    static QString resumeOfferText(const RecordQuery::NewestRun &run);

signals:
    void closed();

public slots:
    // List operations; each ends with showSs().
    void comeBackAtBottom();
    void newAtTop();
    void newAtBottom();
    void showSs();
    void clear();
    void insertUp();
    void insertDown();
    void copy();
    void cut();
    // Schedule files.
    void saveSchedule();
    void loadSchedule();
    void scheduleFileSelected(const QString &fname);
    // Validates every entry through its field list and logs the result; the
    // pre-flight findings show in the check window.
    void checkSchedule();
    void showPlan();
    void showHistory();
    // Entries chosen in the History window, appended through their field lists.
    void appendFieldLists(const QList<QStringList> &fieldLists);
    // Execution.
    void startMeas();
    void stopMeas();
    void resumeMeas();
    void noticedExecFinished(bool ok);
    void noticedExecuting(int idx);
    void noticedCurrentExecStage(const QString &stage);
    void noticedFindingActivated(int position);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ScheduleEdit *newEntry();
    ScheduleEdit *makeEditor(QWidget *parent);
    void noticedEntryLoaded(ScheduleStore::Id id);
    ScheduleEdit *senderEntry() const;
    void insertFromCutBuffer(int offset);
    QList<ScheduleEntry> values() const;
    // Runs the pre-flight check; false when errors were found.
    bool preflight(QList<Finding> *findings = nullptr);
    void startRun();
    // Asks first when the measurement program cannot be reached.
    void startWhenReachable();
    void noticedEntryInterrupted(int position, const QString &stage, bool byStop);
    void noticedRunEnd(bool ok);
    void noticedEntryFailed(int position, const QString &reason);
    void markSaved();
    QMessageBox *question(std::unique_ptr<QMessageBox> &box, const char *name, QMessageBox::StandardButtons buttons,
                          const std::function<void(int)> &answer);
    void updateProgress();
    void refreshPlan();
    // The suggested order accepted in the plan window, and back.
    void applySuggestedOrder(const QList<int> &order);
    void undoSuggestedOrder();
    void setStatusMessage(const QString &text);
    void noticedNewestRun(bool found, const RecordQuery::NewestRun &run);
    void answerResumeOffer(const QString &answer);
    // The run's schedule as stored in the record (the file for older records).
    void loadStoredRun(const RecordQuery::NewestRun &run, const StoredRun &stored);
    // Resumes the run of the record runId at the entry at in the list.
    void resumeStoredRun(qint64 runId, int at);

    // Construction order is the start-up order. The session outlives the
    // list, whose editors write to its store.
    std::unique_ptr<RunSession> runSession;
    ScheduleStore &store;
    RunWatch &watch;
    LayoutFrame cutBufferFrame;
    QFileDialog scheduleDialog;
    Csv scheduleCsv;
    ExecCtrl execPanel;
    Prompter promptList;
    Ui::Body ui;
    std::unique_ptr<LogArea> logWindow;
    std::unique_ptr<QMessageBox> saveErrorBox;
    Stars *starsPanel = nullptr;
    double simScale = -1;
    std::unique_ptr<EntryList> list;
    std::unique_ptr<DataCheckView> dataChecks;
    std::unique_ptr<PlanWindow> planWin;
    std::unique_ptr<CheckView> checkWin;
    std::unique_ptr<HistoryWindow> historyWin;
    std::unique_ptr<QMessageBox> confirmBox;
    std::unique_ptr<QMessageBox> connectionBox;
    std::unique_ptr<QMessageBox> quitRunBox;
    std::unique_ptr<QMessageBox> unsavedBox;
    std::unique_ptr<QMessageBox> resumeBox;
    RecordQuery::NewestRun offeredRun;
    StoredRun offeredStored;
    // The run of the record taken with Load only: Resume goes on with it
    // (at loadedRunAt), Start gives it up. Cleared when the list is.
    RecordQuery::NewestRun loadedRun;
    int loadedRunAt = -1;
    // The fields of every entry as last loaded or saved.
    QList<QStringList> savedFields;
    // Close without asking again: the operator answered, or a signal came.
    bool closeAnswered = false;
    bool closeAfterSave = false;
    // This run (over its Resumes): the entries done, the errors, the entry
    // cut off in its middle, the entries in the list at Start.
    QSet<int> runDone;
    // Entries given up under SKIP_FAILED: pink, the reason as their tooltip.
    QSet<int> runFailed;
    int runErrors = 0;
    int runTotal = 0;
    int lastExecuting = -1;
    int interruptedAt = -1;
    QTimer progressTimer;
    QTimer planRefresh;
    QList<ScheduleEdit *> cutBuffer;
    bool savingSchedule = false;
    // The list the plan window's suggestion is made of, and the order it
    // had before a suggestion was accepted (for Undo).
    QList<ScheduleStore::Id> plannedIds;
    QList<ScheduleStore::Id> orderBeforeSuggestion;
};
