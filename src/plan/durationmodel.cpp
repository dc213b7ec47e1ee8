#include "durationmodel.h"

#include "config.h"
#include "plandebug.h"

namespace {

// A key's value as seconds; the default when the key is missing or holds no
// usable number (a negative time or a figure that is not a number).
double seconds(const char *key, double def)
{
    const QString text = config().value(QLatin1String(key)).trimmed();
    if (text.isEmpty())
        return def;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) {
        qCDebug(lcPlan) << "ignoring" << key << text << "- keeping" << def;
        return def;
    }
    return v;
}

} // namespace

DurationModel DurationModel::fromConfig()
{
    const DurationModel d;
    DurationModel m;
    m.energyMoveFixed = seconds("PLAN_ENERGY_MOVE_S", d.energyMoveFixed);
    m.energyMovePerKeV = seconds("PLAN_ENERGY_MOVE_S_PER_KEV", d.energyMovePerKeV);
    m.holderMove = seconds("PLAN_HOLDER_MOVE_S", d.holderMove);
    m.darkMeas = seconds("PLAN_DARK_S", d.darkMeas);
    m.stepPointOverhead = seconds("PLAN_STEP_POINT_OVERHEAD_S", d.stepPointOverhead);
    m.quickOverhead = seconds("PLAN_QUICK_OVERHEAD_S", d.quickOverhead);
    m.promptResponse = seconds("PLAN_PROMPT_RESPONSE_S", d.promptResponse);
    m.entryOverhead = seconds("PLAN_ENTRY_OVERHEAD_S", d.entryOverhead);
    return m;
}
