#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Entries appended to a schedule from the record may carry data file names
// the schedule already has. These find them and number them, on the field
// lists (the data file name is field 4). Empty names are never a clash:
// the measurement program names those files itself.
namespace ScheduleAppend {

constexpr int dataFileField = 4;

// "Cu-0001.dat", 2 -> "Cu-0001-2.dat"; a name without a suffix gets "-2" at its end.
QString numberedName(const QString &name, int number);

// The data file names of the appended entries that the schedule has
// already, or that an earlier appended entry has; each once, in order.
QStringList clashes(const QStringList &scheduleNames, const QList<QStringList> &appended);

// The appended entries with each clashing data file name numbered with
// the first number from 2 that is free in the schedule and the appended
// entries alike; other fields unchanged. renamed gets "old -> new" lines.
QList<QStringList> numbered(const QStringList &scheduleNames, const QList<QStringList> &appended,
                            QStringList *renamed = nullptr);

} // namespace ScheduleAppend
