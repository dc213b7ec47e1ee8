/*
 * Keeps the entries in a hash keyed by ids from one counter, with every call holding the one mutex
 * so that window writes and executor copies never interleave.
 */
#include "schedulestore.h"

ScheduleStore::Id ScheduleStore::add(const ScheduleEntry &entry)
{
    const QMutexLocker lock(&mutex);
    // Ids start at 1 and only count up, so a removed id is not handed out again.
    const Id id = nextId++;
    entries.insert(id, entry);
    return id;
}

void ScheduleStore::set(Id id, const ScheduleEntry &entry)
{
    const QMutexLocker lock(&mutex);
    // insert replaces the value under a known id, but also adds one for an id that was removed or
    // never issued.
    entries.insert(id, entry);
}

bool ScheduleStore::get(Id id, ScheduleEntry &out) const
{
    const QMutexLocker lock(&mutex);
    const auto it = entries.constFind(id);
    if (it == entries.constEnd())
        return false;
    out = *it;
    return true;
}

void ScheduleStore::remove(Id id)
{
    const QMutexLocker lock(&mutex);
    entries.remove(id);
}

qsizetype ScheduleStore::size() const
{
    const QMutexLocker lock(&mutex);
    return entries.size();
}
