#pragma once

#include "scheduleentry.h"

#include <QHash>
#include <QMutex>

// The entries of the main window as values, for readers on other threads.
// The window writes an entry's value after every edit; the executor takes a
// copy of the entry it works on at each stage, without waiting for the
// window. Entries are known by an id that stays with them through cuts,
// inserts and moves.
class ScheduleStore
{
public:
    using Id = quint64;

    Id add(const ScheduleEntry &entry);
    void set(Id id, const ScheduleEntry &entry);
    // A copy of the entry; false (and out untouched) for an unknown id.
    bool get(Id id, ScheduleEntry &out) const;
    void remove(Id id);
    qsizetype size() const;

private:
    mutable QMutex mutex;
    QHash<Id, ScheduleEntry> entries;
    Id nextId = 1;
};
