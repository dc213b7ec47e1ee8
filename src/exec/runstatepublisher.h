#pragma once

#include "prompttype.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class StarsClient;

// The run as the rest of the beamline sees it. Follows the executor's signals
// and the number of open prompts on the GUI thread; with publishing on
// (configuration key PUBLISH_RUN_STATE 1) it answers the STARS command
// "GetRunState" and sends the run's events to "System", so every node that
// called flgon for this node receives them. Whether publishing or not, it
// reports the moments the operator may want to hear of as notice() (for the
// Notifier).
//
// Wire texts (from this node to "System"; a watcher receives them from it):
//   _RunStarted COUNT END
//   _EntryStarted ENTRY COUNT
//   _PromptWaiting ENTRY KIND          KIND: ChangeICGases, ChangeHOCMMode, ChangeMonoMode
//   _RunFinished ok | _RunFinished stopped | _RunFinished error TEXT
//   _Heartbeat STATE ENTRY COUNT      every HEARTBEAT_S seconds (default 60)
// and the answer
//   @GetRunState STATE entry=ENTRY count=COUNT prompts=N end=END stage=STAGE
// with STATE idle, running, stopped or error, ENTRY the schedule position from
// 1 (0 before any), COUNT the entries in the schedule, END the estimated end
// as ISO 8601 with its UTC offset or "-", STAGE the executor's stage name in
// English (the rest of the line).
class RunStatePublisher : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Running, Stopped, Error };

    // The message-table id of "GetRunState" (the built-in table ends at 19).
    static constexpr int GetRunStateId = 20;

    explicit RunStatePublisher(QObject *parent = nullptr);

    // PUBLISH_RUN_STATE is 1.
    static bool publishingByConfig();
    // HEARTBEAT_S: seconds between heartbeats, fractions allowed; 60 when
    // the key is missing or not a number above 0.
    static double heartbeatSecondsByConfig();
    void setPublishing(bool on) { publish = on; }
    bool publishing() const { return publish; }

    // With publishing on: registers "GetRunState" with the client, sends
    // the events through it and starts the heartbeat (every
    // heartbeatSecondsByConfig() seconds). With publishing off it leaves the
    // client alone.
    void attach(StarsClient *stars);

    State state() const { return runState; }
    int entry() const { return entryNo; }
    int entryCount() const { return count; }
    int openPrompts() const { return prompts; }
    QString stage() const { return stageText; }
    QDateTime estimatedEnd() const { return end; }
    // Why the last run stopped with an error.
    QString errorText() const { return error; }

    static QString stateName(State s);
    static QString promptKindName(PromptType t);
    // The text of the answer to "GetRunState".
    QString runStateText() const;

signals:
    // An event for "System", for Stars::sendEvent (emitted only when publishing).
    void sendEvent(const QString &fromCh, const QString &event);
    // The heartbeat, which never goes to the log.
    void sendUnloggedEvent(const QString &fromCh, const QString &event);
    // PromptWaiting (message: the prompt), RunError (the error), RunFinished
    // or RunStopped, with the entry number from 1.
    void notice(const QString &event, int entry, const QString &message);

public slots:
    // A run was asked to start or resume over a schedule of entryCount
    // entries (the window's Start and Resume). Ignored while a run goes on,
    // as the executor ignores it.
    void noticedRunStart(int entryCount, const QDateTime &estimatedEnd = QDateTime());
    // The operator's Stop: the finish that follows is "stopped", not "ok".
    void noticedStopRequest();
    void setEstimatedEnd(const QDateTime &end);
    // How the run ended under SKIP_FAILED: the RunFinished notice that
    // follows says it instead of the plain end.
    void setRunSummary(const QString &text) { summary = text; }

    // From the executor.
    void noticedExecuting(int step);
    void noticedCurrentStage(const QString &stage);
    void noticedPrompt(const QString &msg, PromptType type);
    void noticedFinished(bool ok);
    // From the prompt window: prompts still open.
    void noticedPrompterStat(int count);
    // Why the run is stopping: TargetLink::targetError's "event: text" (a
    // remote error, which does not stop the run, is left out), or the
    // window's own reason.
    void noticedError(const QString &line);

private:
    void begin();
    void publishEvent(const QString &event);
    void beat();
    static QString timeText(const QDateTime &t);

    bool publish = false;
    State runState = State::Idle;
    int entryNo = 0;
    int count = 0;
    int prompts = 0;
    QString stageText;
    QDateTime end;
    QString error;
    bool stopRequested = false;
    QString summary;
    // The executor's stage names as shown (translated) to their English text.
    QHash<QString, QString> englishStage;
    QTimer heartbeat;
};
