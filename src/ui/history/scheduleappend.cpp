/*
 * Finds and renames clashing data file names in field lists that are appended to a schedule.
 * numberedName puts a "-N" tag before a name's suffix. clashes lists the names that the schedule,
 * or an earlier appended entry, already uses. numbered rewrites those names with the first free
 * number. Names are compared trimmed, and empty names are skipped throughout.
 */
#include "scheduleappend.h"

#include <QFileInfo>
#include <QSet>

namespace ScheduleAppend {

QString numberedName(const QString &name, int number)
{
    // The suffix is what follows the last dot of the file name, not of a folder.
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // Example: in "dir.v2/data" the last dot comes before the last slash, so dot <= slash + 1 and
    // the result is "dir.v2/data-2". ".hidden" has dot 0 and slash -1, so it also just gets the
    // tag at its end.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString tag = QStringLiteral("-%1").arg(number);
    if (dot <= slash + 1)
        return name + tag;
    return name.left(dot) + tag + name.mid(dot);
}

QStringList clashes(const QStringList &scheduleNames, const QList<QStringList> &appended)
{
    QSet<QString> taken;
    for (const QString &n : scheduleNames) {
        if (!n.trimmed().isEmpty())
            taken.insert(n.trimmed());
    }
    QStringList out;
    for (const QStringList &fields : appended) {
        const QString name = fields.value(dataFileField).trimmed();
        if (name.isEmpty())
            continue;
        // Each name is inserted after the check, so a repeat within the appended entries is a
        // clash too. Two entries named a.dat against an empty schedule give ["a.dat"], and
        // out.contains keeps each name only once.
        if (taken.contains(name) && !out.contains(name))
            out << name;
        taken.insert(name);
    }
    return out;
}

QList<QStringList> numbered(const QStringList &scheduleNames, const QList<QStringList> &appended,
                            QStringList *renamed)
{
    QSet<QString> taken;
    for (const QString &n : scheduleNames) {
        if (!n.trimmed().isEmpty())
            taken.insert(n.trimmed());
    }
    // Names the appended entries keep are taken too, so no new name meets one later.
    QSet<QString> appendedNames;
    for (const QStringList &fields : appended)
        appendedNames.insert(fields.value(dataFileField).trimmed());
    QList<QStringList> out;
    out.reserve(appended.size());
    for (QStringList fields : appended) {
        const QString name = fields.value(dataFileField).trimmed();
        if (!name.isEmpty()) {
            if (taken.contains(name)) {
                int n = 2;
                QString candidate = numberedName(name, n);
                // Candidates that are in the schedule, already handed out, or kept by an appended
                // entry are passed over. With a.dat and a-2.dat in the schedule, an appended a.dat
                // becomes a-3.dat.
                while (taken.contains(candidate) || appendedNames.contains(candidate))
                    candidate = numberedName(name, ++n);
                if (renamed)
                    *renamed << QStringLiteral("%1 -> %2").arg(name, candidate);
                // This is reached only with a non-empty name, so the list has field 4.
                fields[dataFileField] = candidate;
                // Recording the new name keeps later entries from getting the same number.
                taken.insert(candidate);
            } else {
                taken.insert(name);
            }
        }
        out << fields;
    }
    return out;
}

} // namespace ScheduleAppend
