#include "storedrun.h"

#include "schedulecheck.h"

#include <QSet>

StoredRun StoredRun::check(const RecordQuery::NewestRun &run, const QList<ScheduleEntry> &fromFile)
{
    StoredRun s;
    const int cutAt = run.entryNumber - 1;
    // Where each entry stood in the run; the file's order for older records.
    QList<int> positions;
    QList<QStringList> storedFields;
    if (!run.schedule.isEmpty()) {
        QSet<int> seen;
        int expected = 0;
        for (const RecordedEntry &r : run.schedule) {
            if (seen.contains(r.position)) {
                s.found << tr("Entry %1 is stored twice.").arg(r.position + 1);
                continue;
            }
            seen.insert(r.position);
            if (r.position != expected)
                s.found << tr("Entry %1 is missing from the stored schedule.").arg(expected + 1);
            expected = r.position + 1;
            ScheduleEntry v;
            QStringList errors, warnings;
            if (r.fields.isEmpty())
                errors << tr("no fields are stored");
            else
                v.fromFieldList(r.fields, errors, warnings);
            for (const QString &e : std::as_const(errors))
                s.found << tr("Entry %1: %2").arg(r.position + 1).arg(e);
            v.exec = r.exec;
            s.values << v;
            positions << r.position;
            storedFields << r.fields;
        }
    } else {
        s.values = fromFile;
        for (int i = 0; i < fromFile.size(); ++i) {
            positions << i;
            storedFields << fromFile.at(i).toFieldList();
        }
    }
    if (!s.found.isEmpty()) {
        s.loadable = false;
        return s;
    }
    // The entry cut off: at its stored position, and the same entry as the
    // record's; with no fields recorded (older records), its position alone.
    const int index = positions.indexOf(cutAt);
    if (index >= 0 && (run.entryFields.isEmpty() || storedFields.at(index) == run.entryFields)) {
        s.at = index;
    } else {
        const QString name = run.sample.isEmpty() ? QString::number(run.entryNumber)
                                                  : tr("%1 (%2)").arg(run.entryNumber).arg(run.sample);
        s.found << tr("The interrupted entry %1 is not in the schedule as it was.").arg(name);
        return s;
    }
    // Checked as a loaded schedule is at Start, from the entry on: its errors stop a resume too.
    for (const Finding &f : checkSchedule(s.values)) {
        if (f.severity == Finding::Error && f.position >= s.at)
            s.found << tr("Entry %1: %2").arg(f.position + 1).arg(f.text);
    }
    return s;
}
