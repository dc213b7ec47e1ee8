#include "runwatch.h"

#include "durationmodel.h"
#include "runrecord.h"

RunWatch::RunWatch(ScheduleStore *store, RunRecord *record, QObject *parent)
    : QObject(parent)
    , store(store)
    , record(record)
{
}

RunPlan RunWatch::planFor(const QList<Id> &entryIds, int from) const
{
    QList<ScheduleEntry> values;
    values.reserve(entryIds.size());
    for (Id id : entryIds) {
        ScheduleEntry v;
        store->get(id, v);
        values << v;
    }
    RunPlan::MeasuredDurations measured;
    if (record && record->isOpen())
        measured = [rec = record](const QString &key) { return rec->durations(key, 20); };
    return RunPlan::compute(values, from, QDateTime::currentDateTime(), DurationModel::fromConfig(), measured);
}

void RunWatch::runStarting(const QList<Id> &entryIds, int from, const QString &scheduleFile, bool resumed)
{
    ids = entryIds;
    progress = RunProgress(planFor(entryIds, from), QDateTime::currentDateTime());
    running = true;
    stopping = false;
    entryOpen = false;
    done = 0;
    current = -1;
    if (record)
        record->runStarted(scheduleFile, resumed);
    emit changed();
}

QHash<int, QList<double>> RunWatch::stageEstimates() const
{
    QHash<int, QList<double>> out;
    for (const PlannedEntry &e : progress.plan().entries) {
        out.insert(e.position, e.stageSeconds());
    }
    return out;
}

void RunWatch::endEntry(int outcome, const QString &error)
{
    if (!entryOpen)
        return;
    entryOpen = false;
    if (record)
        record->entryEnded(current, RunRecord::Outcome(outcome), error);
}

void RunWatch::markDone()
{
    ++done;
    const int index = progress.plan().indexOfPosition(current);
    if (index >= 0)
        progress.setDone(index + 1, QDateTime::currentDateTime());
}

void RunWatch::noticedExecuting(int position)
{
    if (entryOpen && position != current) {
        endEntry(RunRecord::Finished);
        markDone();
    }
    current = position;
    stage.clear();
    entryOpen = true;
    if (record && position >= 0 && position < ids.size()) {
        ScheduleEntry v;
        store->get(ids.at(position), v);
        record->entryStarted(position, v.toFieldList(), similarityKey(v));
    }
    emit changed();
}

void RunWatch::noticedStage(int position, int stageNo, const QString &name)
{
    if (name == stage && position == current)
        return;
    stage = name;
    if (record)
        record->stageStarted(position, stageNo, name);
}

void RunWatch::noticedFinished(bool ok)
{
    if (!running)
        return;
    const RunRecord::Outcome outcome = !ok ? RunRecord::Error : stopping ? RunRecord::Stopped : RunRecord::Finished;
    if (entryOpen) {
        if (outcome == RunRecord::Finished)
            markDone();
        endEntry(outcome);
    }
    running = false;
    if (record)
        record->runEnded(outcome);
    emit changed();
}

void RunWatch::noticedPrompt(const QString &text, PromptType type)
{
    if (record)
        record->promptRaised(int(type), text);
}

void RunWatch::noticedPromptOk(PromptType type)
{
    if (record)
        record->promptAcknowledged(int(type));
}

void RunWatch::noticedCommand(const QString &to, const QString &cmd)
{
    if (record && running)
        record->commandSent(to + QLatin1Char(' ') + cmd);
}

void RunWatch::noticedEvent(const QString &line)
{
    if (record && running)
        record->eventReceived(line);
}
