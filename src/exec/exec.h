#pragma once

#include "amsg.h"
#include "execflag.h"
#include "prompttype.h"
#include "scheduleentry.h"
#include "schedulestore.h"
#include "stagescript.h"
#include "xraydb.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class QTimer;
class StarsClient;

// What the executor does on its own when an entry goes wrong. Every policy is
// off unless its configuration key is set.
struct RetakePolicy {
    int onError = 0;              // RETAKE_ON_ERROR: retakes after an error event
    double delaySeconds = 30;     // RETAKE_DELAY_S: the wait before such a retake
    bool skipFailed = false;      // SKIP_FAILED: a failed entry is passed over
    bool onTargetRestart = false; // RETAKE_ON_TARGET_RESTART
    // RETAKE_SCAN_END_WAIT_S: how long a retake after a loss of the server
    // or of the measurement program waits at most to learn that the cut-off
    // scan has ended; below 0: the plan's scan time plus 60 s.
    double scanEndWaitSeconds = -1;

    static RetakePolicy fromConfig();
};

// Why an entry is measured again.
// PoorData: the data check found the scan's spectrum bad (RETAKE_POOR).
// TargetBusy: the measurement program refused a command because a scan was
// already running; the entry waits for it to end and tries again (never
// counted against the entry).
enum class RetakeReason { Error, TargetRestart, BeamLoss, ServerLoss, PoorData, TargetBusy };

// Runs a schedule against the measurement program: a 10 ms polling state
// machine in a thread of its own, held back while any waiting flag is set.
// It reads the entries from the schedule store, a copy at every stage, and
// reports its flags and messages as signals for the status panel.
class Exec : public QObject
{
    Q_OBJECT
public:
    enum ResumeMode { FromHere = 0, FromInit = 1, FromNext = 2 };
    Q_ENUM(ResumeMode)

    explicit Exec(QObject *parent = nullptr);
    ~Exec() override;

    // The entries the executor runs; set before start, owned by the session.
    void setStore(ScheduleStore *store) { this->store = store; }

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
    // For the status panel.
    void flagChanged(ExecFlag flag, bool on);
    void errMsg(const QString &msg);
    void errRemoteMsg(const QString &msg);
    void statusPanelShown(bool shown);
    // A block file read at stage 5 changed the entry with this id in the store.
    void entryLoaded(ScheduleStore::Id id);
    // The stage of the entry at position, each tick that does work.
    void stageAt(int position, int stage, const QString &stageName);
    // A wait that may never end: the target went away or came back during
    // it, or it lasts far longer than planned. The text is for the log and
    // the status line.
    void waitInDoubt(const QString &text);
    void stallWarning(const QString &text);
    // The entry at position is measured again from its beginning: the
    // attempt-th retake of it for this reason (from 1); detail says why.
    void retaking(int position, int attempt, RetakeReason reason, const QString &detail);
    // The scan of the entry at position has ended (its end event came):
    // its data file can be checked.
    void scanEnded(int position);
    // The entry at position is given up (SKIP_FAILED); the run goes on.
    void entryFailed(int position, const QString &reason);
    // The end of a run under SKIP_FAILED: "Run finished at hh:mm: 18
    // measured, 2 failed (entries 4, 11)".
    void runSummary(const QString &text);
    // The beam went while the dark measurement or the scan of the entry at
    // position ran: that attempt is spoiled and is measured again.
    void entrySpoiled(int position);
    // A retake holds until the measurement program is known to have nothing
    // running; the text says why, for the log and the message line.
    void heldForTarget(const QString &text);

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
    // A flag an event of the measurement program acts on (its table says
    // which): the error flags go through their setters, which stop the run.
    void setFlagByEvent(ExecFlag flag, bool f, const QString &text);
    void setup(StarsClient *s, const QString &targetCh);
    void start(const QList<ScheduleStore::Id> &ids);
    // A run that an earlier Pravix left unfinished, resumed in a new one:
    // runs ids from position on, that entry from its beginning (its stage-0
    // checks against the entry before it, as in any run).
    void resumeRun(const QList<ScheduleStore::Id> &ids, int position);
    void stop(bool ok);
    // The run stops (as stop(true)) when the entry at work has ended; a
    // Resume from the next entry goes on after it.
    void stopAfterEntry();
    void resume(Exec::ResumeMode mode);
    void noticedPrompterStat(int count);
    void noticedPromptOk(PromptType pType);
    // The target left the server, or was found (again).
    void noticedTargetLost();
    void noticedTargetFound();
    // Expected seconds of each stage (index 0 to 9) of the entries to run,
    // by list position, from the run plan; an empty map falls back to the
    // STALL_WARNING_MIN time.
    void setStageEstimates(const QHash<int, QList<double>> &estimates);
    // The measurement program is back and has had RemoteOn and its start-up
    // commands: under RETAKE_ON_TARGET_RESTART an entry that waited on the
    // program is measured again from its beginning.
    void noticedTargetBack();
    // The ring current: while the beam is lost the executor holds before
    // the scan settings, the dark measurement and Start (moves go on); an
    // entry whose dark measurement or scan overlapped a loss is spoiled.
    void setBeamPresent(bool present);
    // The beam is back and has settled: holding ends, and a spoiled entry is
    // measured again from its beginning.
    void noticedBeamSettled();
    // The session logged in again after the STARS server was lost and found
    // the target: a wait that spanned the loss may never end. Under a retake
    // policy the entry is measured again; otherwise the operator is told.
    void noticedServerBack();
    // The policy of the runs that follow; without it each start reads the
    // configuration.
    void setRetakePolicy(const RetakePolicy &policy);
    // RETAKE_POOR: after each scan the executor waits for its data check
    // (noticedDataChecked, which always comes: the check has a time limit)
    // before the next entry, and an entry found bad is measured once more.
    void setDataCheckRetakes(bool on);
    // The data check of the scan of the entry at position; bad: its
    // spectrum is no good (a missing or unreadable file is not bad data).
    void noticedDataChecked(int position, bool bad, const QString &reasons);
    // The measurement program's answer to "GetMeasState": idle, or busy, or
    // (known false) a refusal of the query.
    void noticedTargetState(bool known, bool idle, const QString &text);

public:
    // The executor's flags as one set; each setter above is one call of setFlag.
    void setFlag(ExecFlag flag, bool f);
    bool flag(ExecFlag flag) const { return flags & bit(flag); }

private:
    static constexpr quint32 bit(ExecFlag flag) { return 1u << int(flag); }
    void startOne();
    void startAt(const QList<ScheduleStore::Id> &ids, int position);
    bool waiting() const;
    // The target event the executor waits for, if any, and the plan's stage
    // it belongs to.
    bool waitingForTarget(QString *what = nullptr, EntryStage *planStage = nullptr) const;
    void checkStall();
    void doubtWait(const QString &text);
    void send(const QString &cmd);
    bool read(int position, ScheduleEntry &e) const;
    // Reads the entry's block file into it and the store; false when the
    // file could not be used (the entry keeps its own rows).
    void loadBlockFile(ScheduleEntry &e);
    // The policies' part of an error event; false leaves it to the caller.
    bool entryError(const QString &reason);
    void clearTargetWaits();
    void scheduleRetake(RetakeReason reason, const QString &detail, double delaySeconds);
    bool retakeDue() const;
    void retake();
    void failEntry(const QString &reason);
    bool promptOpen() const;
    // Before a retake after a loss: nothing goes to the measurement program
    // until the cut-off wait's end event comes, the program says it is idle,
    // or the time limit passes.
    void awaitTargetIdle(const QString &why);
    void pollTargetIdle();
    void targetIdle(const QString &how);
    // A refusal because a scan is already running: true when text says so.
    static bool busyRefusal(const QString &text);
    bool retakeWhenIdle(const QString &reason);
    bool heldForBeam() const;
    QString summary() const;

    StarsClient *s = nullptr;
    QString targetCh;
    ScheduleStore *store = nullptr;
    QList<ScheduleStore::Id> ss;
    // The entry at work and the one before it, as read at the current stage.
    ScheduleEntry cur;
    ScheduleEntry prev;
    int ExecP = 0;
    EntryStage ExecStage = EntryStage::Initialize;
    bool running = false;
    QTimer *execTimer = nullptr;
    int blockNum = 1;
    // One bit per ExecFlag.
    quint32 flags = 0;

    // startOneSchedule is re-entered through execNext for every unchecked
    // entry; these turn that into a loop, so a long run of unchecked entries
    // cannot exhaust the stack.
    bool inStartOne = false;
    bool startAgain = false;

    std::atomic<qint64> maxTick{0};

    // The wait for the target going on, for the stall warning.
    QElapsedTimer waitClock;
    bool waitWarned = false;
    double waitLimit = 0;   // seconds
    double waitExpected = -1;   // the plan's seconds for the stage; -1 without a plan
    QHash<int, QList<double>> stageEstimates;

    RetakePolicy policy;
    bool policyGiven = false;
    // A retake waiting for its delay, an open prompt or the beam.
    bool retakePending = false;
    // stopAfterEntry(): the entry's end is the run's.
    bool stopAfterCurrent = false;
    bool stoppedAfterEntry();
    RetakeReason pendingReason = RetakeReason::Error;
    QString pendingDetail;
    QElapsedTimer retakeClock;
    double retakeDelay = 0;   // seconds
    // Retakes made in this run, by entry position and reason.
    QHash<int, QHash<int, int>> retakes;
    int openPrompts = 0;
    bool beamPresent = true;
    bool beamSettled = true;
    bool beamSpoiled = false;   // the entry's dark measurement or scan saw a loss
    int measuredCount = 0;
    bool dataCheckRetakes = false;
    bool scanReported = false;      // scanEnded went out for the entry's attempt at work
    bool awaitingDataCheck = false;
    QList<int> failedPositions;

    // The set-up the operator acknowledged last: the entry at setupPosition
    // as its prompts described it; -1: none yet in this run.
    int setupPosition = -1;
    ScheduleEntry setupEntry;
    ScheduleEntry askedSetup;       // the entry as its prompts were asked
    bool keepSetup = false;         // the retake to come asks no prompt again

    // A retake waiting to learn that the measurement program runs nothing.
    bool idleUnknown = false;
    bool stateQueryRefused = false;
    QElapsedTimer idleClock;        // since the wait began
    QElapsedTimer idleAskClock;     // since the last GetMeasState
    double idleLimit = 0;           // seconds
};

Q_DECLARE_METATYPE(Exec::ResumeMode)
Q_DECLARE_METATYPE(RetakeReason)
