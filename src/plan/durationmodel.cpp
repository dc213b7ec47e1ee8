/*
 * Builds the duration model from the plan section of the settings: each optional key that is set
 * replaces the matching default from the struct, and a key left unset keeps that default.
 */
#include "durationmodel.h"

#include "settings.h"

DurationModel DurationModel::fromConfig()
{
    const Settings::PlanTimes &s = settings().plan;
    DurationModel m;
    m.energyMoveFixed = s.energyMoveS.value_or(m.energyMoveFixed);
    m.energyMovePerKeV = s.energyMoveSPerKeV.value_or(m.energyMovePerKeV);
    m.holderMove = s.holderMoveS.value_or(m.holderMove);
    m.darkMeas = s.darkS.value_or(m.darkMeas);
    m.stepPointOverhead = s.stepPointOverheadS.value_or(m.stepPointOverhead);
    m.quickOverhead = s.quickOverheadS.value_or(m.quickOverhead);
    m.promptResponse = s.promptResponseS.value_or(m.promptResponse);
    m.entryOverhead = s.entryOverheadS.value_or(m.entryOverhead);
    return m;
}
