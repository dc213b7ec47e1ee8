#pragma once

#include <QString>

class ScheduleEntry;
struct aAtom;

// What must change by hand, and what must move, before an entry is measured
// after the one before it. The executor acts on these; the run plan predicts
// with the very same functions.
struct SetupChanges {
    bool icGases = false;    // another element or edge: other chamber gases
    bool hocMode = false;    // another higher-order-cut mirror mode
    bool monoMode = false;   // another monochromator mode
    int newEdge = 0;
    int oldEdge = 0;
    int newHocMode = 0;
    int oldHocMode = 0;
    int newMonoMode = 0;
    int oldMonoMode = 0;
};

// The first entry of a run (first) asks for every change.
SetupChanges setupChanges(const ScheduleEntry &cur, const ScheduleEntry &prev, bool first);

// The start of the first block as shown (in the block unit); the
// monochromator moves when it differs from the entry before.
double firstStart(const ScheduleEntry &e);
bool needsEnergyMove(const ScheduleEntry &cur, const ScheduleEntry &prev, bool first);
// Where the monochromator goes, in keV whatever the block unit.
double energyTarget(const ScheduleEntry &e);
bool needsHolderMove(const ScheduleEntry &cur, const ScheduleEntry &prev, bool first);

// The texts of the three prompts.
QString icGasesPromptText(const aAtom &na, const aAtom &oa, int nCore, int oCore);
QString hocModePromptText(int nMode, int oMode);
QString monoModePromptText(int nMode, int oMode);
