#pragma once

#include "amsg.h"
#include "beamwatch.h"
#include "exec.h"
#include "nightpolicy.h"
#include "notifier.h"
#include "prompttype.h"
#include "qualitychecker.h"
#include "qualitysettings.h"
#include "runrecord.h"
#include "runstatepublisher.h"
#include "runwatch.h"
#include "schedulestore.h"
#include "settings.h"
#include "starsclient.h"
#include "targetlink.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

// One run of schedules against the measurement program, with or without a
// window: the STARS client and its start-up steps, the link to the target,
// the executor in its thread, the run watch with the record and the plan,
// the published run state and the notifier. The window and the rehearsal
// call it and show what it signals.
class RunSession : public QObject
{
    Q_OBJECT
public:
    using Id = ScheduleStore::Id;

    struct Options {
        QString host = Settings().starsHost;
        QString port = Settings().starsPort;
        QString nodeName = Settings().nodeName;
        QString keyFile = Settings().keyFile;
        QString targetName = Settings().targetName;
        QStringList initCmdsOnStars;
        QStringList initCmdsOnTarget;
        // Lines sent on the operator's Stop, as the target's start-up lines.
        QStringList stopCmds;
        bool connectNow = false;
        bool publishRunState = false;
        QStringList notifyCommand;
        // The record: none unless asked; an empty database is the default one.
        bool recording = false;
        QString historyDb;
        // Retakes, the ring current, reconnecting, overdue prompts.
        NightPolicy night;
        // The data check of each scan's file; off unless DATA_DIR is set.
        QualitySettings quality;
        // Nodes whose RemoteStop and RemoteStopAfterEntry the run takes.
        QStringList remoteControlNodes;
    };
    // The settings of the configuration store, as the window runs with them.
    static Options optionsFromConfig();

    explicit RunSession(const Options &options, QObject *parent = nullptr);
    ~RunSession() override;

    StarsClient *client() { return &starsClient; }
    TargetLink *targetLink() { return &link; }
    // The executor runs in its own thread: connect to it, call it queued.
    Exec *exec() { return &executor; }
    RunWatch *runWatch() { return &watch; }
    RunRecord *runRecord() { return &record; }
    RunStatePublisher *runStatePublisher() { return &runState; }
    Notifier *notifier() { return &notify; }
    BeamWatch *beamWatch() { return &beam; }
    const NightPolicy &nightPolicy() const { return opt.night; }
    ScheduleStore &store() { return entries; }
    QString target() const { return opt.targetName; }
    QString targetChannel() const { return targetCh; }
    bool isRunning() const { return watch.isRunning(); }
    // Why a run cannot reach the measurement program now, or empty: the
    // client is not logged in, or the target is not on the server.
    QString notReadyReason() const;
    // STOP_CMDS are set: Stop tells the measurement program.
    bool stopsTarget() const { return !opt.stopCmds.isEmpty(); }
    // The operator pressed Stop in the run going on.
    bool isStopping() const { return stopping; }
    // Why recording is off, or empty.
    QString recordingMessage() const { return recordingText; }
    // How the last run that went to its end ended ("Run finished at hh:mm:
    // 38 measured, 2 failed (entries 4, 11); data: 35 good, 2 poor, 1 bad
    // (entry 17)", the data with the data check on), or empty. Said once the
    // run's last data checks are in.
    QString runSummary() const { return summaryText; }
    // The run went to its end, and its summary waits for data checks (at
    // most QUALITY_WAIT_S and a little more).
    bool summaryPending() const { return summaryWaits; }
    // The summary of the run so far, as it would be said at at.
    QString composeRunSummary(const QDateTime &at) const;
    const QualitySettings &qualitySettings() const { return opt.quality; }
    // Data checks of the run's scans not yet reported (dataChecked follows each).
    int dataChecksPending() const;
    // The entry at position of the run followed (0 when there is none).
    Id runEntryId(int position) const { return runIds.value(position); }
    // Where the entry's data file is looked for: its name (never a folder
    // of it) in DATA_DIR; empty when either is empty.
    QString dataFilePath(const ScheduleEntry &entry) const;
    // Reads a data file on the checker's thread, checked as the entry says
    // (element, edge, mode, crystal), for a look at its spectrum:
    // spectrumRead(title, result) follows.
    void readSpectrum(const QString &path, const ScheduleEntry &entry, const QString &title);

    // Entries as values into the store, in order; their ids.
    QList<Id> loadEntries(const QList<ScheduleEntry> &values);
    // A simulator's time scale: the published end of a run, the beam's
    // settle time and the prompt overdue time are scaled by it.
    void setTimeScale(double scale);

public slots:
    // Runs ids from the first; scheduleFile is what the record names.
    void start(const QList<Id> &ids, const QString &scheduleFile);
    // The operator's Stop: the run ends "stopped".
    void stop();
    // The run ends "stopped" when the entry at work has ended; Resume from
    // the next entry goes on after it.
    void stopAfterEntry();
    // Ends the run at once without the operator (a helper lost, a stall).
    void abort();
    // Resumes the run of ids; after a run has ended it is followed anew.
    void resume(Exec::ResumeMode mode, const QList<Id> &ids, const QString &scheduleFile);
    // Resumes the run runId of the record, which an earlier Pravix left
    // without an end or interrupted: ids from position on, that entry from
    // its beginning. The new run is recorded as resumed from it.
    void resumeRun(qint64 runId, const QList<Id> &ids, int position, const QString &scheduleFile);
    void acknowledgePrompt(PromptType type);
    void setPromptsOpen(int count);
    // Stops the executor's thread and writes out the record; the end of it all.
    void close();

    // The start-up steps on login and whenever the target is found.
    void starsIsReady();
    void targetIsReady();
    // A command for this node that the client does not answer itself.
    void anyAsk(const AMsg &msg);

signals:
    // Queued into the executor's thread.
    void startExec(const QList<ScheduleStore::Id> &ids);
    void stopExec(bool ok);
    void stopAfterEntryExec();
    void resumeExec(Exec::ResumeMode mode);
    void resumeRunExec(const QList<ScheduleStore::Id> &ids, int position);

    // What a front end shows, all on the session's thread.
    void log(const QString &message, const QColor &color);
    void statusMessage(const QString &text);
    void executing(int position);
    void finished(bool ok);
    void currentStage(const QString &stage);
    void newPrompt(const QString &msg, PromptType type);
    void flagChanged(ExecFlag flag, bool on);
    void errMsg(const QString &msg);
    void errRemoteMsg(const QString &msg);
    void entryLoaded(ScheduleStore::Id id);
    // The run's progress or plan changed.
    void runChanged();
    // The run ended in the middle of the entry at position, at stage: by the
    // operator's Stop, or by an error.
    void entryInterrupted(int position, const QString &stage, bool byStop);
    // Retakes and given-up entries (the policies of the night).
    void retaking(int position, int attempt, RetakeReason reason, const QString &detail);
    void entryFailed(int position, const QString &reason);
    // The run waits for the beam (BEAM_CURRENT): lost, or back and settling.
    void waitingForBeam(bool waiting);
    // The data check of the scan of the entry at position (id in the store).
    void dataChecked(int position, ScheduleStore::Id id, const QualityResult &result);
    // Prompts have waited PROMPT_OVERDUE_MIN again (PromptOverdue).
    void promptsOverdue();
    // Stop after this entry was asked for (by the window or remotely).
    void stopAfterEntryAsked(int position);
    // A data file asked for with readSpectrum.
    void spectrumRead(const QString &title, const QualityResult &result);

private:
    void sendStartUpLine(const QString &line);
    // A stop from another node (REMOTE_CONTROL_NODES); false for any other command.
    bool remoteStop(const AMsg &msg);
    void followRun(const QList<Id> &ids, int from, const QString &scheduleFile, bool resumed);
    void setStatus(const QString &text);
    void noticedWaitFlag(ExecFlag flag, bool on);
    void wireNight();
    void noticedRetake(int position, int attempt, RetakeReason reason, const QString &detail);
    void noticedServerLost();
    void promptOverdue();
    QString entryText(int position) const;
    void noticedScanEnded(int position);
    void noticedCheck(const QualityJob &job, const QualityResult &result);
    QualityJob jobFor(const ScheduleEntry &entry) const;
    // False once the session is closed: no more checks.
    bool startChecker();
    // A data check of the run's entries has not come back yet.
    bool checksOfRunPending() const;
    void clearRunCounts();
    void sayRunSummary();
    // The end of a run waited for its data checks: say it now.
    void finishWaitingSummary();
    // Unusable values of the check's keys, once; a DATA_DIR that is no
    // folder, at every run.
    void sayQualityProblems();

    Options opt;
    QString targetCh;
    double timeScale = 1;
    // Declaration order is the start-up order: the store outlives the
    // executor, which reads it until its thread ends, and the thread goes
    // before the executor.
    ScheduleStore entries;
    StarsClient starsClient;
    TargetLink link;
    Exec executor;
    QThread execThread;
    // The record lives longer than the watch that writes to it.
    RunRecord record;
    RunWatch watch{&entries, &record};
    static constexpr int closeTimeoutMs = 3000;
    RunStatePublisher runState;
    Notifier notify;
    BeamWatch beam{&starsClient};
    QString recordingText;
    QString summaryText;
    // This run: the executor's summary under SKIP_FAILED, the entries whose
    // scan ended, those given up, and each entry's latest data verdict.
    QString execSummary;
    QSet<int> scannedPositions;
    QSet<int> failedPositions;
    QSet<int> errorPositions;
    QMap<int, QualityVerdict> dataVerdicts;
    // The end of the run waits for its data checks, at most this long.
    bool summaryWaits = false;
    QTimer summaryTimer;
    // When the STARS server was lost during a run, until the login after it.
    QDateTime serverLostAt;
    bool serverLossInRun = false;
    bool loggedIn = false;
    QTimer overdueTimer;
    QDateTime promptsOpenSince;
    QString lastStatus;
    // The server could not be reached: what the message line said.
    QString unreachableText;
    QList<Id> runIds;
    // The data checks: a worker in a thread of its own, which goes before it.
    QualityChecker checker;
    QThread checkThread;
    struct PendingCheck {
        int position = -1;           // -1: a look at a spectrum, not a check of the run
        Id id = 0;
        int attempt = 1;
        QString title;
    };
    // By the number the session gives each job (its entryId).
    QHash<int, PendingCheck> checks;
    int lastJob = 0;
    // This run's attempt at each position, and when each entry began.
    QHash<int, int> attempts;
    QHash<int, qint64> entryStarts;
    bool qualityProblemsSaid = false;
    bool checksClosed = false;
    bool targetPresent = false;
    bool stopping = false;
};
