#pragma once

#include "prompttype.h"
#include "recordtypes.h"
#include "runplan.h"
#include "runprogress.h"
#include "schedulestore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class RunRecord;

// Follows a run as the executor reports it: which entry and stage it is at,
// what it sent and heard, the prompts, and how it ended. It keeps the run
// plan and corrects it from the actual progress, and writes everything to
// the run record. The window shows what it knows.
class RunWatch : public QObject
{
    Q_OBJECT
public:
    using Id = ScheduleStore::Id;

    RunWatch(ScheduleStore *store, RunRecord *record, QObject *parent = nullptr);

    // The plan of the entries ids from position from on, now, with measured
    // durations the record has read on its own thread. It never waits for
    // the database: durations not read yet are asked for, and
    // measuredDurationsChanged() says when a new plan would use them.
    RunPlan planFor(const QList<Id> &ids, int from) const;

    // A run (or a resumed one) starts with these entries. The record gets
    // the whole schedule (every entry's fields, Exec tick and position) and
    // the file's hash.
    void runStarting(const QList<Id> &ids, int from, const QString &scheduleFile, bool resumed);
    // The simulator's time scale of the runs that follow (the demo, a
    // rehearsal); -1: real time or not known. Runs at another scale than 1
    // never feed the measured durations.
    void setTimeScale(double scale) { timeScale = scale; }
    // The next run resumes this run of the record (after the program's own end).
    void setResumesRun(qint64 runId) { resumesRun = runId; }
    // The operator pressed Stop: the run's end is "stopped", not "finished".
    void stopRequested()
    {
        stopping = true;
        entryCompletes = false;
    }
    // Stop after this entry: the run's end is "stopped", its last entry
    // ended whole and is "finished".
    void stopAfterEntryRequested()
    {
        stopping = true;
        entryCompletes = true;
    }
    // The window closes during the run (after the operator's yes), or
    // SIGTERM/SIGINT: the run is recorded "interrupted" at its entry and
    // stage, at once, and never "error".
    void runInterrupted();

    bool isRunning() const { return running; }
    // How the last run ended (RunRecord::Outcome); -1 while none has.
    int lastOutcome() const { return lastEnd; }
    int position() const { return current; }
    QString stageName() const { return stage; }
    const RunPlan &plan() const { return progress.plan(); }
    const RunProgress &runProgress() const { return progress; }
    int entriesDone() const { return done; }
    int entriesToRun() const { return int(progress.plan().entries.size()); }
    // The plan's figure for each stage of each entry, for the stall warning.
    QHash<int, QList<double>> stageEstimates() const;

public slots:
    void noticedExecuting(int position);
    void noticedStage(int position, int stage, const QString &name);
    void noticedFinished(bool ok);
    void noticedPrompt(const QString &text, PromptType type);
    void noticedPromptOk(PromptType type);
    void noticedCommand(const QString &to, const QString &cmd);
    void noticedEvent(const QString &line);
    // An attempt of the entry at position ended without a result and it is
    // measured again from its beginning.
    void noticedRetake(int position, const QString &reason);
    // The entry's retakes are spent: it is given up as failed and the run goes on.
    void noticedEntryFailed(int position, const QString &reason);
    void noticedBeamLost(double currentMa);
    void noticedBeamBack();
    // The current beam loss spoiled the entry's attempt at work.
    void noticedBeamSpoiled(int position);
    // The data check of an attempt of an entry (attempt 0: its current one).
    void noticedDataChecked(int position, int attempt, const DataQualityRecord &quality);

signals:
    void changed();
    // The record has read measured durations that planFor() did not have.
    void measuredDurationsChanged();

private:
    void endEntry(int outcome, const QString &error = QString());
    // The entry at work finished: the progress counts it.
    void markDone();

    ScheduleStore *store;
    RunRecord *record;
    double timeScale = -1;
    qint64 resumesRun = 0;
    QList<Id> ids;
    RunProgress progress;
    bool running = false;
    bool stopping = false;
    bool entryCompletes = false;
    bool entryOpen = false;
    int current = -1;
    int done = 0;
    int lastEnd = -1;
    QString stage;
};
