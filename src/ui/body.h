#pragma once

#include "amsg.h"
#include "csv.h"
#include "entrylist.h"
#include "exec.h"
#include "execctrl.h"
#include "layoutframe.h"
#include "notifier.h"
#include "prompter.h"
#include "runstatepublisher.h"
#include "runrecord.h"
#include "runwatch.h"
#include "schedulecheck.h"
#include "schedulestore.h"
#include "targetlink.h"
#include "ui_body.h"

#include <QFileDialog>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>

class CheckView;
class HistoryWindow;
class LogArea;
class PlanWindow;
class QCloseEvent;
class QMessageBox;
class ScheduleEdit;
class Stars;

// The main window: the schedule list with its cut buffer, the STARS panel, the
// executor in its own thread and the windows of prompts and log. It also turns
// the measurement program's STARS traffic into the executor's status.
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
    // The executor, for connecting to its signals; it runs in its own thread.
    Exec *exec() { return &executor; }
    ExecCtrl *execCtrl() { return &execPanel; }
    RunRecord *runRecord() { return &record; }
    RunWatch *runWatch() { return &watch; }
    RunStatePublisher *runStatePublisher() { return &runState; }
    // SIM_TIME_SCALE: the measurement program is a simulator running at this
    // factor of real time; -1 when it is the real one (the key is absent).
    double simTimeScale() const { return simScale; }
    Notifier *runNotifier() { return &notifier; }
    PlanWindow *planWindow();
    CheckView *checkView();
    HistoryWindow *historyWindow();
    TargetLink *targetLink() { return &link; }
    // The entries as values, as the executor reads them.
    ScheduleStore &scheduleStore() { return store; }
    ScheduleStore::Id idOf(const ScheduleEdit *e) const;
    QString target() const { return targetName; }
    bool isSavingSchedule() const { return savingSchedule; }
    void setSavingSchedule(bool f) { savingSchedule = f; }

signals:
    void closed();
    void setupExec(Stars *s, const QString &targetCh);
    void startExec(const QList<ScheduleStore::Id> &ids);
    void stopExec(bool ok);
    void resumeExec(Exec::ResumeMode mode);
    void setTargetIsReady(bool f);
    void setSHolderIsMoving(bool f);
    void setMainThIsMoving(bool f);
    void setInDarkMeas(bool f);
    void setInXafsMeas(bool f);
    void setErrStartingXAFSMeas(bool f, const QString &msg);
    void setErrRemote(bool f, const QString &msg);
    void setErrSHolderMove(bool f, const QString &msg);
    // The block count reported by the measurement program, for the executor.
    void setReceivedBlockNum(int blockNum);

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

    // STARS traffic.
    void starsIsReady();
    void targetIsReady();
    void anyAsk(const AMsg &msg);
    void anyAns(const AMsg &msg);
    void anyEvent(const AMsg &msg);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ScheduleEdit *newEntry();
    ScheduleEdit *makeEditor(QWidget *parent);
    void noticedEntryLoaded(ScheduleStore::Id id);
    ScheduleEdit *senderEntry() const;
    void insertFromCutBuffer(int offset);
    void sendStartUpLine(const QString &line);
    QList<ScheduleEntry> values() const;
    // Runs the pre-flight check; false when errors were found.
    bool preflight(QList<Finding> *findings = nullptr);
    void startRun();
    void watchRun(const QList<ScheduleStore::Id> &ids, int from, bool resumed);
    void updateProgress();
    void refreshPlan();
    void setStatusMessage(const QString &text);
    void stopExecThread();

    // Construction order is the start-up order; the thread is declared after
    // the executor so that it goes first, and it is stopped before either.
    // The store outlives both: the executor reads it until its thread ends.
    ScheduleStore store;
    LayoutFrame cutBufferFrame;
    QFileDialog scheduleDialog;
    Csv scheduleCsv;
    Exec executor;
    QThread execThread;
    ExecCtrl execPanel;
    TargetLink link;
    Prompter promptList;
    RunStatePublisher runState;
    Notifier notifier;
    Ui::Body ui;
    std::unique_ptr<LogArea> logWindow;
    std::unique_ptr<QMessageBox> saveErrorBox;
    Stars *starsPanel = nullptr;
    QString targetName;
    double simScale = -1;
    QString targetCh;
    QStringList initCmdsOnStars;
    QStringList initCmdsOnTarget;
    std::unique_ptr<EntryList> list;
    // The record lives longer than the watch that writes to it.
    RunRecord record;
    RunWatch watch{&store, &record};
    std::unique_ptr<PlanWindow> planWin;
    std::unique_ptr<CheckView> checkWin;
    std::unique_ptr<HistoryWindow> historyWin;
    std::unique_ptr<QMessageBox> confirmBox;
    QTimer progressTimer;
    QTimer planRefresh;
    QString recordingMessage;
    QList<ScheduleEdit *> cutBuffer;
    bool savingSchedule = false;
};
