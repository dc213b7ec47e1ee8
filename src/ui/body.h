#pragma once

#include "amsg.h"
#include "csv.h"
#include "exec.h"
#include "layoutframe.h"
#include "prompter.h"
#include "ui_body.h"

#include <QFileDialog>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class LogArea;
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

    // The schedule in display order and the cut buffer (last is most recent).
    const QList<ScheduleEdit *> &schedule() const { return ss; }
    const QList<ScheduleEdit *> &cutBufferEntries() const { return cutBuffer; }
    LayoutFrame *cutBufferWindow() { return &cutBufferFrame; }
    QFileDialog *scheduleFileDialog() { return &scheduleDialog; }
    Prompter *prompter() { return &promptList; }
    LogArea *logArea() const { return logWindow.get(); }
    Stars *stars() const { return starsPanel; }
    // The executor, for connecting to its signals; it runs in its own thread.
    Exec *exec() { return &executor; }
    QString target() const { return targetName; }
    bool isSavingSchedule() const { return savingSchedule; }
    void setSavingSchedule(bool f) { savingSchedule = f; }

signals:
    void closed();
    void setupExec(Stars *s, const QString &targetCh);
    void startExec(const QList<ScheduleEdit *> &ss);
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
    // Validates every entry through its field list and logs the result.
    void checkSchedule();
    // Execution.
    void startMeas();
    void stopMeas();
    void resumeMeas();
    void noticedExecFinished(bool ok);
    void noticedExecuting(int idx);
    void noticedCurrentExecStage(const QString &stage);

    // STARS traffic.
    void starsIsReady();
    void targetIsReady();
    void anyAsk(const AMsg &msg);
    void anyAns(const AMsg &msg);
    void anyEvent(const AMsg &msg);
    void evConnected(const AMsg &msg);
    void evDisconnected(const AMsg &msg);
    void evChangerMoving(const AMsg &msg);
    void evMovingCurTh(const AMsg &msg);
    void evStartMeas(const AMsg &msg);
    void evEndDarkMeas(const AMsg &msg);
    void evEndMeas(const AMsg &msg);
    void evErrStartXAFSMeas(const AMsg &msg);
    void evErrRemote(const AMsg &msg);
    void evErrChangerMove(const AMsg &msg);
    void ansListNodes(const AMsg &msg);
    void ansGetBlockNum(const AMsg &msg);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ScheduleEdit *newEntry();
    static void setEntryStyle(ScheduleEdit *entry, const QString &style);
    ScheduleEdit *senderEntry() const;
    void insertFromCutBuffer(int offset);
    void sendStartUpLine(const QString &line);
    bool fromTarget(const AMsg &msg) const;
    void logTargetError(const AMsg &msg);
    void stopExecThread();

    // Construction order is the start-up order; the thread is declared after
    // the executor so that it goes first, and it is stopped before either.
    LayoutFrame cutBufferFrame;
    QFileDialog scheduleDialog;
    Csv scheduleCsv;
    Exec executor;
    QThread execThread;
    Prompter promptList;
    Ui::Body ui;
    std::unique_ptr<LogArea> logWindow;
    std::unique_ptr<QMessageBox> saveErrorBox;
    Stars *starsPanel = nullptr;
    QString targetName;
    QString targetCh;
    QStringList initCmdsOnStars;
    QStringList initCmdsOnTarget;
    QList<ScheduleEdit *> ss;
    QList<ScheduleEdit *> cutBuffer;
    bool savingSchedule = false;
};
