/*
 * Builds the event table once from targetevents.inc through the TARGET_EVENT macro and finds
 * events by message id with a linear scan.
 */
#include "targetevents.h"

const QList<TargetEvent> &targetEvents()
{
    static const QList<TargetEvent> events = {
#define TARGET_EVENT(id, name, flag, effect, endsWait) \
    {id, name, ExecFlag::flag, TargetEventEffect::effect, endsWait},
#include "targetevents.inc"
#undef TARGET_EVENT
    };
    return events;
}

const TargetEvent *targetEventById(int id)
{
    for (const TargetEvent &e : targetEvents()) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}
