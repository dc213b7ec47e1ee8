#pragma once

#include "recordworker.h"

#include <QList>
#include <QString>

// The spill file: a small SQLite file next to the default history that
// takes the recording calls a failing database could not take when the
// program closed, each batch with the cursor it continues from and the
// database it belongs to. The next start imports it into that database.
namespace RecordSpill {

struct Batch {
    qint64 id = 0;
    QString target;  // RecordTarget::describe() of the database it belongs to
    RecordCursor cursor;
    QList<RecordOp> ops;
};

bool write(const QString &path, const QString &target, const RecordCursor &cursor, const QList<RecordOp> &ops,
           QString *error);
// The batches in the file for the database target names (all when it is
// empty), oldest first; none when there is no file. Others' calls are not read.
QList<Batch> read(const QString &path, QString *error, const QString &target = QString());
// Removes the batches imported; the file goes with the last of them.
bool remove(const QString &path, const QList<qint64> &ids, QString *error);

} // namespace RecordSpill
