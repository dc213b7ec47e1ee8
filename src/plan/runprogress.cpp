/*
 * Follows a running plan against the clock and re-estimates what remains. setDone records how many
 * planned entries have finished and when the last one did, and derives the pace factor as real
 * elapsed time, less time lost to retakes, over the planned time up to that entry's end.
 * restartCurrent adds a retake's lost time and moves the start of the entry at work. A call to
 * setDone clears that retake start, so it has to come before any restartCurrent for the next
 * entry. The estimate methods build on these: each later entry's end follows the one before it.
 */
#include "runprogress.h"

#include <cmath>

RunProgress::RunProgress(const RunPlan &plan, const QDateTime &start)
    : runPlan(plan), actualStart(start.isValid() ? start : plan.start), lastDone(actualStart)
{
}

qint64 RunProgress::msecs(double seconds) const
{
    // Planned seconds stretched by the pace: 60 s at factor 1.1 gives 66000 ms.
    return qint64(std::llround(seconds * factor * 1000));
}

void RunProgress::setDone(int done, const QDateTime &at)
{
    doneCount = qBound(0, done, int(runPlan.entries.size()));
    lastDone = at.isValid() ? at : actualStart;
    currentStart = QDateTime();
    factor = 1;
    if (doneCount == 0)
        return;
    const double planned = runPlan.start.msecsTo(runPlan.entries.at(doneCount - 1).end) / 1000.0;
    // Retakes are taken out of the real time: planned 3600 s, real 4000 s with 400 s lost gives
    // factor 1.0.
    const double real = (actualStart.msecsTo(lastDone) - lostMs) / 1000.0;
    // Nothing planned yet (prompts answered at once, zero-time entries):
    // there is nothing to scale by.
    if (planned > 0 && real >= 0)
        factor = real / planned;
}

void RunProgress::restartCurrent(const QDateTime &at)
{
    // A retake is measured from the later of the last attempt's start and the last finish.
    const QDateTime from = currentStart.isValid() && currentStart > lastDone ? currentStart : lastDone;
    if (!at.isValid() || at < from)
        return;
    lostMs += from.msecsTo(at);
    currentStart = at;
}

QDateTime RunProgress::expectedStart(int planIndex, const QDateTime &now) const
{
    // Finished entries keep their planned offsets from the start, scaled by the pace.
    if (planIndex < doneCount)
        return actualStart.addMSecs(qint64(std::llround(
                runPlan.start.msecsTo(runPlan.entries.at(planIndex).start) * factor)));
    if (planIndex == doneCount)
        return currentStart.isValid() && currentStart > lastDone ? currentStart : lastDone;
    return expectedEnd(planIndex - 1, now);
}

QDateTime RunProgress::expectedEnd(int planIndex, const QDateTime &now) const
{
    if (planIndex < 0)
        return lastDone;
    if (planIndex < doneCount)
        return actualStart.addMSecs(qint64(std::llround(
                runPlan.start.msecsTo(runPlan.entries.at(planIndex).end) * factor)));
    // The entry at work ends no earlier than now; the ones after it follow.
    QDateTime end = expectedStart(doneCount, now).addMSecs(msecs(runPlan.entries.at(doneCount).seconds()));
    // The entry at work cannot end in the past.
    if (now.isValid() && end < now)
        end = now;
    for (int i = doneCount + 1; i <= planIndex && i < runPlan.entries.size(); ++i)
        end = end.addMSecs(msecs(runPlan.entries.at(i).seconds()));
    return end;
}

QDateTime RunProgress::estimatedEnd(const QDateTime &now) const
{
    if (doneCount >= runPlan.entries.size())
        return lastDone;
    return expectedEnd(int(runPlan.entries.size()) - 1, now);
}

RunProgress::OperatorPoint RunProgress::nextOperatorPoint(const QDateTime &now) const
{
    OperatorPoint point;
    // Starts at doneCount, so an entry at work still counts.
    for (int i = doneCount; i < runPlan.entries.size(); ++i) {
        if (runPlan.entries.at(i).prompts.isEmpty())
            continue;
        point.planIndex = i;
        point.position = runPlan.entries.at(i).position;
        point.prompts = runPlan.entries.at(i).prompts;
        point.at = expectedStart(i, now);
        break;
    }
    return point;
}
