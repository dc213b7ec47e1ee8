#pragma once

#include "prompttype.h"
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
    // durations from the record.
    RunPlan planFor(const QList<Id> &ids, int from) const;

    // A run (or a resumed one) starts with these entries.
    void runStarting(const QList<Id> &ids, int from, const QString &scheduleFile, bool resumed);
    // The operator pressed Stop: the run's end is "stopped", not "finished".
    void stopRequested() { stopping = true; }
    // The program ends during the run (closed, or a termination signal): the
    // run and its entry end "interrupted", the entry naming the stage.
    void interrupted();

    bool isRunning() const { return running; }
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

signals:
    void changed();

private:
    void endEntry(int outcome, const QString &error = QString());
    // The entry at work finished: the progress counts it.
    void markDone();

    ScheduleStore *store;
    RunRecord *record;
    QList<Id> ids;
    RunProgress progress;
    bool running = false;
    bool stopping = false;
    bool entryOpen = false;
    int current = -1;
    int done = 0;
    QString stage;
};
