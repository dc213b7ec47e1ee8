#pragma once

#include "runplan.h"

#include <QDateTime>
#include <QList>

// The run as it goes: the plan corrected by how fast the run has really gone.
//
// The correction scales: once entries have finished, every estimate still
// ahead (the rest of the entry at work and the entries after it, prompts
// included) is multiplied by the ratio of the real time the finished entries
// took to the time the plan gave them. A run going 10 % slower than planned
// is expected to end 10 % later than planned for the rest, too. An entry that
// has run past its corrected end is expected to end now.
class RunProgress
{
public:
    // The next point where the operator is needed.
    struct OperatorPoint {
        int planIndex = -1;       // in plan.entries; -1: no more prompts
        int position = -1;        // schedule position of the entry
        QList<PlannedPrompt> prompts;
        QDateTime at;
    };

    RunProgress() = default;
    // actualStart: when the run really started (the plan's start when invalid).
    explicit RunProgress(const RunPlan &plan, const QDateTime &actualStart = {});

    // done entries of the plan have finished, the last of them at `at`.
    void setDone(int done, const QDateTime &at);
    // The entry at work begins again at `at` (a retake): it ends its whole
    // planned time after that, and the time its lost attempt took moves the
    // end by as much without counting as the pace of the run.
    void restartCurrent(const QDateTime &at);
    // Seconds lost to retakes so far.
    double lostSeconds() const { return lostMs / 1000.0; }

    const RunPlan &plan() const { return runPlan; }
    int done() const { return doneCount; }
    // Real time over planned time of the finished entries; 1 before any.
    double scale() const { return factor; }

    // Corrected start and end of a planned entry, seen at clock `now`.
    QDateTime expectedStart(int planIndex, const QDateTime &now) const;
    QDateTime expectedEnd(int planIndex, const QDateTime &now) const;
    QDateTime estimatedEnd(const QDateTime &now) const;
    // The next entry with prompts that has not finished, and when its
    // prompts come (in the past when they are open now).
    OperatorPoint nextOperatorPoint(const QDateTime &now) const;

private:
    qint64 msecs(double seconds) const;

    RunPlan runPlan;
    QDateTime actualStart;
    QDateTime lastDone;
    // The start of the current attempt of the entry at work, after a retake.
    QDateTime currentStart;
    qint64 lostMs = 0;
    int doneCount = 0;
    double factor = 1;
};
