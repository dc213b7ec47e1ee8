/*
 * Turns the executor's notices into calls on the run record and keeps the run's progress against
 * its plan. runStarting resets the state and hands the record the whole schedule; noticedExecuting
 * opens each entry and closes the one before it as finished; noticedFinished or runInterrupted
 * closes the open entry and then the run. entryOpen and current name the entry at work, and
 * endEntry clears entryOpen so an entry is ended once. Every record call is skipped when no record
 * was given, and beam losses, commands and events are written only while running.
 */
#include "runwatch.h"

#include "durationmodel.h"
#include "runrecord.h"

RunWatch::RunWatch(ScheduleStore *store, RunRecord *record, QObject *parent)
    : QObject(parent)
    , store(store)
    , record(record)
{
    // The record's durationsChanged is passed on as measuredDurationsChanged, so a front end can
    // ask for a new plan.
    if (record)
        connect(record, &RunRecord::durationsChanged, this, &RunWatch::measuredDurationsChanged);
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
    // With no open record, no measured durations reach the plan.
    if (record && record->isOpen()) {
        QStringList keys;
        for (const ScheduleEntry &v : std::as_const(values))
            keys << similarityKey(v);
        // Entries that are alike share a similarity key; each key is looked up once.
        keys.removeDuplicates();
        // What the record's thread has read; the rest is asked for.
        const QHash<QString, QList<double>> known = record->cachedDurations(keys);
        // The lambda holds its own copy of the hash, so the plan can call it after planFor
        // returns.
        measured = [known](const QString &key) { return known.value(key); };
    }
    return RunPlan::compute(values, from, QDateTime::currentDateTime(), DurationModel::fromConfig(), measured);
}

void RunWatch::runStarting(const QList<Id> &entryIds, int from, const QString &scheduleFile, bool resumed)
{
    ids = entryIds;
    progress = RunProgress(planFor(entryIds, from), QDateTime::currentDateTime());
    running = true;
    lastEnd = -1;
    stopping = false;
    entryCompletes = false;
    entryOpen = false;
    done = 0;
    current = -1;
    if (record) {
        RecordedSchedule schedule;
        schedule.file = scheduleFile;
        schedule.entries.reserve(entryIds.size());
        for (int i = 0; i < entryIds.size(); ++i) {
            ScheduleEntry v;
            store->get(entryIds.at(i), v);
            schedule.entries.append({i, v.exec, v.toFieldList()});
        }
        // resumesRun is handed over and then cleared, so only the run right after setResumesRun is
        // marked as resuming that run.
        record->runStarted(schedule, resumed, timeScale, resumesRun);
    }
    resumesRun = 0;
    emit changed();
}

void RunWatch::runInterrupted()
{
    // A run already ended by noticedFinished is not ended again.
    if (!running)
        return;
    // The run's end closes the entry at work with the same outcome and keeps
    // its stage, which the resume offer names.
    entryOpen = false;
    running = false;
    lastEnd = RunRecord::Interrupted;
    if (record)
        record->runEnded(RunRecord::Interrupted);
    emit changed();
}

void RunWatch::noticedRetake(int position, const QString &reason)
{
    if (record)
        record->entryRetaken(position, reason);
    // The entry begins again: the plan's end moves by the time lost.
    if (running && position == current) {
        progress.restartCurrent(QDateTime::currentDateTime());
        emit changed();
    }
}

void RunWatch::noticedEntryFailed(int position, const QString &reason)
{
    // A failure for an entry that is not the open one is written straight to the record; for the
    // open entry endEntry closes it, so it is not closed a second time.
    if (!entryOpen || position != current) {
        if (record)
            record->entryEnded(position, RunRecord::Failed, reason);
        return;
    }
    endEntry(RunRecord::Failed, reason);
}

void RunWatch::noticedBeamLost(double currentMa)
{
    if (record && running)
        record->beamLost(currentMa);
}

void RunWatch::noticedBeamBack()
{
    if (record)
        record->beamBack();
}

void RunWatch::noticedBeamSpoiled(int position)
{
    if (record)
        record->beamSpoiled(position);
}

void RunWatch::noticedDataChecked(int position, int attempt, const DataQualityRecord &quality)
{
    if (record)
        record->dataChecked(position, attempt, quality);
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
    // When current is not in the plan (index -1), the progress stays put, though done still counts
    // the entry.
    const int index = progress.plan().indexOfPosition(current);
    if (index >= 0)
        progress.setDone(index + 1, QDateTime::currentDateTime());
}

void RunWatch::noticedExecuting(int position)
{
    // A new position means the open entry ended whole: it is recorded finished and counted.
    if (entryOpen && position != current) {
        endEntry(RunRecord::Finished);
        markDone();
    }
    // A retake begins the same entry again: it stays one entry of the record.
    const bool again = entryOpen && position == current;
    current = position;
    stage.clear();
    entryOpen = true;
    // Position -1 or one past the ids records no start, although the entry is still marked open.
    if (record && !again && position >= 0 && position < ids.size()) {
        ScheduleEntry v;
        store->get(ids.at(position), v);
        record->entryStarted(position, v.toFieldList(), similarityKey(v));
    }
    emit changed();
}

void RunWatch::noticedStage(int position, int stageNo, const QString &name)
{
    // A repeated notice of the same stage of the entry at work is ignored.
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
    // For example, ok false gives Error even after a Stop; ok after a Stop gives Stopped;
    // otherwise Finished.
    const RunRecord::Outcome outcome = !ok ? RunRecord::Error : stopping ? RunRecord::Stopped : RunRecord::Finished;
    if (entryOpen) {
        // After Stop after entry, a run that ends ok still counts its last entry and records it
        // finished; after the operator's Stop the entry takes the run's outcome.
        const bool whole = outcome == RunRecord::Finished || (ok && entryCompletes);
        if (whole)
            markDone();
        endEntry(whole ? RunRecord::Finished : outcome);
    }
    running = false;
    lastEnd = outcome;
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
