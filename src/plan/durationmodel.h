#pragma once

#include <QList>

#include <cmath>

// How long the beamline takes for each thing a run asks of it, in seconds.
// The run plan estimates with it and sim-target times its actions with the
// same defaults, so a rehearsal lasts what the plan says (times the
// simulator's time scale). Every figure is a configuration key of the plan;
// see docs/plan.md.
struct DurationModel {
    double energyMoveFixed = 3.0;     // PLAN_ENERGY_MOVE_S: every monochromator move
    double energyMovePerKeV = 2.0;    // PLAN_ENERGY_MOVE_S_PER_KEV: per keV of change
    double holderMove = 5.0;          // PLAN_HOLDER_MOVE_S: one sample-holder move
    double darkMeas = 10.0;           // PLAN_DARK_S: a dark measurement (SetMeasDarkTime 10)
    double stepPointOverhead = 0.2;   // PLAN_STEP_POINT_OVERHEAD_S: per point of a step scan
    double quickOverhead = 5.0;       // PLAN_QUICK_OVERHEAD_S: per quick scan
    double promptResponse = 120.0;    // PLAN_PROMPT_RESPONSE_S: operator's answer to one prompt
    double entryOverhead = 0.5;       // PLAN_ENTRY_OVERHEAD_S: commands of one entry

    // The defaults above, each replaced by its configuration key when set.
    static DurationModel fromConfig();

    // A monochromator move between two energies in keV; a move from an
    // unknown energy (fromKeV < 0) costs the fixed part only.
    double energyMove(double fromKeV, double toKeV) const
    {
        if (fromKeV < 0 || !std::isfinite(fromKeV) || !std::isfinite(toKeV))
            return energyMoveFixed;
        return energyMoveFixed + energyMovePerKeV * std::fabs(toKeV - fromKeV);
    }

    // One block of a scan: its points and its measuring time per point.
    struct Block {
        int points = 0;
        double time = 0;
    };

    // A step scan: points times time, plus the per-point overhead.
    double stepScan(const QList<Block> &blocks) const
    {
        double total = 0;
        for (const Block &b : blocks) {
            if (b.points <= 0 || !std::isfinite(b.time) || b.time < 0)
                continue;
            total += b.points * (b.time + stepPointOverhead);
        }
        return total;
    }

    // A quick scan: its measuring time (the sum of its blocks' times) plus
    // the overhead.
    double quickScan(const QList<double> &blockTimes) const
    {
        double total = quickOverhead;
        for (double t : blockTimes) {
            if (std::isfinite(t) && t > 0)
                total += t;
        }
        return total;
    }
};
