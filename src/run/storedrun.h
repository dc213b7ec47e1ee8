#pragma once

#include "recordquery.h"
#include "scheduleentry.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

// A run of the record made ready to resume: its stored schedule turned back
// into entries and checked as a loaded schedule is, and the entry it was cut
// off at, found by what that entry was and not by a count. Nothing that was
// not in the run is ever made up: a schedule that cannot be read back whole
// is not resumed, and problems() says why.
class StoredRun
{
    Q_DECLARE_TR_FUNCTIONS(StoredRun)
public:
    // The run's stored schedule; for older records that kept none, the
    // entries read from its schedule file (fromFile).
    static StoredRun check(const RecordQuery::NewestRun &run, const QList<ScheduleEntry> &fromFile = {});

    const QList<ScheduleEntry> &entries() const { return values; }
    // The index in entries() of the entry the run was cut off at; -1: not found.
    int resumeAt() const { return at; }
    QStringList problems() const { return found; }
    bool isResumable() const { return found.isEmpty() && at >= 0; }
    // The entries are the run's own, whatever the check found in them: they
    // may be loaded to be mended.
    bool isLoadable() const { return loadable; }

private:
    QList<ScheduleEntry> values;
    int at = -1;
    QStringList found;
    bool loadable = true;
};
