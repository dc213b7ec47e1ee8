#pragma once

#include "amsg.h"
#include "execctrl.h"
#include "prompttype.h"
#include "scheduleedit.h"
#include "stars.h"
#include "xraydb.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>

class QTimer;

// Runs a schedule against the measurement program: a 10 ms polling state
// machine in a thread of its own, held back while any waiting flag is set.
class Exec : public QObject
{
    Q_OBJECT
public:
    enum ResumeMode { FromHere = 0, FromInit = 1, FromNext = 2 };
    Q_ENUM(ResumeMode)

    explicit Exec(QObject *parent = nullptr);
    ~Exec() override;

    // Lives on the GUI thread; the main window places it in its form.
    ExecCtrl statusPanel;

    // The longest ticExec seen so far, in nanoseconds (any thread may ask).
    qint64 maxTickNs() const { return maxTick.load(std::memory_order_relaxed); }
    void resetMaxTick() { maxTick.store(0, std::memory_order_relaxed); }

signals:
    void execNext();
    void newPrompt(const QString &msg, PromptType pType);
    void finished(bool ok);
    void executing(int step);
    void log(const QString &msg, const QColor &color);
    void currentStage(const QString &stage);
    void sendOk(const AMsg &aMsg);
    void sendAns(const AMsg &aMsg, const QString &ans);
    void sendEvent(const QString &fromCh, const QString &event);
    void sendCmdV(const QString &fromCh, const QString &to, const QString &cmd, const QString &val);
    void sendCmd(const QString &fromCh, const QString &to, const QString &cmd);

public slots:
    void startOneSchedule();
    void oneScheduleFinished();
    void changeSetupICGases(const aAtom &na, const aAtom &oa, int nCore, int oCore);
    void ICGasesChanged();
    void changeSetupHOCMMode(int nMode, int oMode);
    void HOCMModeChanged();
    void changeSetupMonoMode(int nMode, int oMode);
    void MonoModeChanged();
    void ticExec();
    void showExecStat(bool f);
    void setTargetIsReady(bool f);
    void setMainThIsMoving(bool f);
    void setSHolderIsMoving(bool f);
    void setICGasesChanging(bool f);
    void setHOCMModeChanging(bool f);
    void setMonoModeChanging(bool f);
    void setInDarkMeas(bool f);
    void setInXafsMeas(bool f);
    void setErrStartingXAFSMeas(bool f, const QString &msg);
    void setErrRemote(bool f, const QString &msg);
    void setErrSHolderMove(bool f, const QString &msg);
    void setBusyAskingBlockNum(bool f);
    void setReceivedBlockNum(int blockNum);
    void setup(Stars *s, const QString &targetCh);
    void start(const QList<ScheduleEdit *> &ss);
    void stop(bool ok);
    void resume(Exec::ResumeMode mode);
    void noticedPrompterStat(int count);
    void noticedPromptOk(PromptType pType);

public:
    // What the executor reads from an entry, taken in one go on the GUI thread.
    struct Entry;

private:
    void startOne();
    bool waiting() const;
    void mirror(QLabel *indicator, bool f);
    void send(const QString &cmd);
    Entry read(ScheduleEdit *e, bool loadBlockFile = false) const;
    void read(ScheduleEdit *cur, ScheduleEdit *prev, Entry &c, Entry &p) const;
    QString stageName(int stage) const;
    QString modeText(const QString &text, int oMode, int nMode, bool hoc) const;

    Stars *s = nullptr;
    QString targetCh;
    QList<ScheduleEdit *> ss;
    int ExecP = 0;
    int ExecStage = 0;
    bool running = false;
    QMap<int, QString> stageNames;
    QTimer *execTimer = nullptr;
    int blockNum = 1;

    bool targetReady = false;
    bool mainThMoving = false;
    bool sHolderMoving = false;
    bool icGasesChanging = false;
    bool hocmChanging = false;
    bool monoChanging = false;
    bool darkMeasuring = false;
    bool inXafsMeas = false;
    bool errStartingXafsMeas = false;
    bool errRemote = false;
    bool errSHolderMove = false;
    bool busyAskingBlockNum = false;

    // startOneSchedule is re-entered through execNext for every unchecked
    // entry; these turn that into a loop, so a long run of unchecked entries
    // cannot exhaust the stack.
    bool inStartOne = false;
    bool startAgain = false;

    std::atomic<qint64> maxTick{0};
};

Q_DECLARE_METATYPE(Exec::ResumeMode)
