/*
 * Reads and updates the run record database through Qt SQL: the newest run and where it stopped, a
 * run's stored schedule, recent-run summaries, failed entries and measured entry durations, plus
 * marking a run abandoned. Most queries go through run(), which prepares a forward-only query,
 * binds positional values and reports failure through an optional error string. Columns of schema
 * version 2 are read only when the record's version is at least 2. Otherwise those fields stay at
 * their defaults. Where a run has no stored end, lastRecordOf rebuilds its last entry, stage and
 * latest time from the rows the run left.
 */
#include "recordquery.h"

#include "recordschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Values bind in order to the ? marks. On a failed prepare or exec, the driver's message goes to
// error when one is given, and false is returned.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

// Reads a JSON array of strings. Text that is not an array gives an empty list, and a non-string
// item gives an empty string.
QStringList fieldsOf(const QString &json)
{
    QStringList fields;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array())
        fields << v.toString();
    return fields;
}

// Times are stored as milliseconds since the epoch; a null column gives an invalid QDateTime.
QDateTime timeOf(const QVariant &v)
{
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong());
}

// The record's schema version; the columns of version 2 are read only from there on.
bool hasVersion2(const QSqlDatabase &db)
{
    return RecordSchema::version(db) >= 2;
}

// Where a run that has no stored end was: its last entry begun, that
// entry's last stage, and the time of the run's last record.
struct LastRecord {
    // Stays -1 when the run has no entries, so position + 1 gives 0.
    int position = -1;
    QString sample;
    QStringList fields;
    int stage = -1;
    QString stageName;
    qint64 at = 0;
};

// The queries share one QSqlQuery, each finished before the next. A failing query leaves its
// fields at their defaults and its message in error, and the later queries still run.
LastRecord lastRecordOf(const QSqlDatabase &db, qint64 runId, QString *error)
{
    LastRecord r;
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT id, position, sample, started_at, ended_at, field_list FROM entries"
                               " WHERE run_id = ? ORDER BY id DESC LIMIT 1"),
             {runId}, error))
        return r;
    qint64 entryId = 0;
    if (q.next()) {
        entryId = q.value(0).toLongLong();
        r.position = q.value(1).toInt();
        r.sample = q.value(2).toString();
        // Takes the later of the entry's start and end; a null end reads as 0 and so never wins.
        r.at = qMax(q.value(3).toLongLong(), q.value(4).toLongLong());
        r.fields = fieldsOf(q.value(5).toString());
    }
    q.finish();
    if (entryId > 0 && run(q, QStringLiteral("SELECT stage, name, started_at, ended_at FROM stages"
                                             " WHERE entry_id = ? ORDER BY id DESC LIMIT 1"),
                           {entryId}, error)
        && q.next()) {
        r.stage = q.value(0).toInt();
        r.stageName = q.value(1).toString();
        r.at = qMax(r.at, qMax(q.value(2).toLongLong(), q.value(3).toLongLong()));
    }
    q.finish();
    // The latest time may also come from a transcript line, a prompt or the run's own start or
    // end, taken over every column each query returns.
    const QString lastOf[] = {
        QStringLiteral("SELECT MAX(at) FROM transcript WHERE run_id = ?"),
        QStringLiteral("SELECT MAX(raised_at), MAX(acknowledged_at) FROM prompts WHERE run_id = ?"),
        QStringLiteral("SELECT MAX(started_at), MAX(ended_at) FROM runs WHERE id = ?"),
    };
    for (const QString &sql : lastOf) {
        if (run(q, sql, {runId}, error) && q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                r.at = qMax(r.at, q.value(i).toLongLong());
        }
        q.finish();
    }
    return r;
}

} // namespace

namespace RecordQuery {

// The newest run is the one started last, with ties going to the larger id.
std::optional<NewestRun> newestRun(const QSqlDatabase &db, QString *error)
{
    const bool v2 = hasVersion2(db);
    QSqlQuery q(db);
    if (!run(q, v2 ? QStringLiteral("SELECT id, outcome, schedule_file, ended_at, schedule_hash, end_position,"
                                    " end_stage, end_stage_name FROM runs ORDER BY started_at DESC, id DESC LIMIT 1")
                   : QStringLiteral("SELECT id, outcome, schedule_file, ended_at FROM runs"
                                    " ORDER BY started_at DESC, id DESC LIMIT 1"),
             {}, error)
        || !q.next())
        return std::nullopt;
    NewestRun n;
    n.runId = q.value(0).toLongLong();
    n.outcome = q.value(1).toString();
    n.file = q.value(2).toString();
    n.at = timeOf(q.value(3));
    // An end counts as stored only in a version 2 record with both an end position and an outcome;
    // otherwise it is rebuilt from the run's last records.
    const bool storedEnd = v2 && !q.value(5).isNull() && !n.outcome.isEmpty();
    if (v2) {
        n.hash = q.value(4).toString();
        if (storedEnd) {
            // end_position is stored from 0, while entryNumber counts from 1.
            n.entryNumber = q.value(5).toInt() + 1;
            n.stage = q.value(6).isNull() ? -1 : q.value(6).toInt();
            n.stageName = q.value(7).toString();
        }
    }
    q.finish();
    if (storedEnd) {
        // The newest entry row at the end position gives the sample and the fields.
        if (run(q, QStringLiteral("SELECT sample, field_list FROM entries WHERE run_id = ? AND position = ?"
                                  " ORDER BY id DESC LIMIT 1"),
                {n.runId, n.entryNumber - 1}, error)
            && q.next()) {
            n.sample = q.value(0).toString();
            n.entryFields = fieldsOf(q.value(1).toString());
        }
        q.finish();
    } else {
        const LastRecord last = lastRecordOf(db, n.runId, error);
        n.entryNumber = last.position + 1;
        n.sample = last.sample;
        n.entryFields = last.fields;
        n.stage = last.stage;
        n.stageName = last.stageName;
        // The rebuilt time replaces the stored one only for a run with no outcome or no valid end
        // time.
        if (n.outcome.isEmpty() || !n.at.isValid())
            n.at = QDateTime::fromMSecsSinceEpoch(last.at);
    }
    // The stored schedule is read only from version 2 records.
    if (v2)
        n.schedule = storedSchedule(db, n.runId, error).entries;
    return n;
}

// Gives an empty schedule when the run is not found. Rows come in position order, with ties broken
// by insertion id.
RecordedSchedule storedSchedule(const QSqlDatabase &db, qint64 runId, QString *error)
{
    RecordedSchedule s;
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT schedule_file, schedule_hash FROM runs WHERE id = ?"), {runId}, error)
        || !q.next())
        return s;
    s.file = q.value(0).toString();
    s.hash = q.value(1).toString();
    q.finish();
    if (!run(q, QStringLiteral("SELECT position, exec_tick, field_list FROM run_schedule WHERE run_id = ?"
                               " ORDER BY position, id"),
             {runId}, error))
        return s;
    while (q.next())
        s.entries.append({q.value(0).toInt(), q.value(1).toInt() != 0, fieldsOf(q.value(2).toString())});
    return s;
}

// COALESCE keeps an end time already stored, so only a missing one gets at; the outcome is
// overwritten in either case.
bool markAbandoned(QSqlDatabase &db, qint64 runId, const QDateTime &at, QString *error)
{
    QSqlQuery q(db);
    return run(q, QStringLiteral("UPDATE runs SET outcome = 'abandoned', ended_at = COALESCE(ended_at, ?)"
                                 " WHERE id = ?"),
               {at.toMSecsSinceEpoch(), runId}, error);
}

// One query reads the runs, then several queries per run fill in done, total, resumption, end
// point, failures and verdicts. The first query is finished before q is reused.
QList<RunSummary> recentRuns(const QSqlDatabase &db, int last, QString *error)
{
    QList<RunSummary> runs;
    const bool v2 = hasVersion2(db);
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT id, started_at, ended_at, outcome, schedule_file, entry_count, resumed_from%1"
                               " FROM runs ORDER BY started_at DESC, id DESC LIMIT ?")
                    .arg(v2 ? QStringLiteral(", time_scale, end_position, end_stage_name") : QString()),
             {qMax(0, last)}, error))
        return runs;
    while (q.next()) {
        RunSummary r;
        r.id = q.value(0).toLongLong();
        r.started = timeOf(q.value(1));
        r.ended = timeOf(q.value(2));
        r.outcome = q.value(3).toString();
        r.file = q.value(4).toString();
        r.total = q.value(5).toInt();
        r.resumedFrom = q.value(6).toLongLong();
        if (v2) {
            r.timeScale = q.value(7).isNull() ? -1 : q.value(7).toDouble();
            // A finished run keeps no end point, even when one is stored.
            if (!q.value(8).isNull() && r.outcome != QLatin1String("finished")) {
                r.endEntry = q.value(8).toInt() + 1;
                r.endStage = q.value(9).toString();
            }
        }
        runs << r;
    }
    q.finish();
    for (RunSummary &r : runs) {
        if (run(q, QStringLiteral("SELECT COUNT(*) FROM entries WHERE run_id = ? AND outcome = 'finished'"), {r.id},
                error)
            && q.next())
            r.done = q.value(0).toInt();
        q.finish();
        // In a version 2 record, the ticked count replaces entry_count unless it is 0.
        if (v2) {
            // The entries ticked in the stored schedule from where the run began.
            if (run(q, QStringLiteral("SELECT COUNT(*) FROM run_schedule WHERE run_id = ? AND exec_tick = 1"
                                      " AND position >= COALESCE((SELECT MIN(position) FROM entries"
                                      " WHERE run_id = ?), 0)"),
                    {r.id, r.id}, error)
                && q.next() && q.value(0).toInt() > 0)
                r.total = q.value(0).toInt();
            q.finish();
        }
        // Only the first run that resumes this one, by id, is named.
        if (run(q, QStringLiteral("SELECT id, outcome FROM runs WHERE resumed_from = ? ORDER BY id LIMIT 1"), {r.id},
                error)
            && q.next()) {
            r.resumedBy = q.value(0).toLongLong();
            r.resumedByOutcome = q.value(1).toString();
        }
        q.finish();
        // An end point is rebuilt for a run with no outcome, or for an abandoned run with none
        // stored.
        if (r.outcome.isEmpty() || (r.outcome == QLatin1String("abandoned") && r.endEntry == 0)) {
            const LastRecord lastRecord = lastRecordOf(db, r.id, error);
            r.endEntry = lastRecord.position + 1;
            r.endStage = lastRecord.stageName;
        }
        // Both failed and error rows are listed, numbered from 1, in the order they were recorded.
        if (run(q, QStringLiteral("SELECT position, sample, outcome, error_text FROM entries WHERE run_id = ?"
                                  " AND outcome IN ('failed', 'error') ORDER BY id"),
                {r.id}, error)) {
            while (q.next())
                r.failed.append({q.value(0).toInt() + 1, q.value(1).toString(), q.value(2).toString(),
                                 q.value(3).toString()});
        }
        q.finish();
        // The newest row of an entry has its latest verdict.
        if (v2 && run(q, QStringLiteral("SELECT position, data_verdict FROM entries WHERE run_id = ?"
                                        " AND data_verdict IS NOT NULL ORDER BY id"),
                      {r.id}, error)) {
            // Rows come in id order, so a later row overwrites an earlier verdict for the same
            // entry.
            while (q.next())
                r.dataVerdicts.insert(q.value(0).toInt() + 1, q.value(1).toString());
        }
        q.finish();
    }
    return runs;
}

// Gives each failed or error row's field list in position order; a position with two such rows
// appears twice.
QList<QStringList> failedEntries(const QSqlDatabase &db, qint64 runId, QString *error)
{
    QList<QStringList> lists;
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT field_list FROM entries WHERE run_id = ? AND outcome IN ('failed', 'error')"
                               " ORDER BY position, id"),
             {runId}, error))
        return lists;
    while (q.next())
        lists << fieldsOf(q.value(0).toString());
    return lists;
}

// Gives durations in seconds of the newest finished entries for each similarity key, up to limit
// per key, newest first. A non-positive limit or no keys gives an empty result.
QHash<QString, QList<double>> measuredDurations(const QSqlDatabase &db, const QStringList &keys, int limit,
                                                 QString *error)
{
    QHash<QString, QList<double>> result;
    if (limit <= 0 || keys.isEmpty())
        return result;
    const bool v2 = hasVersion2(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Version 2 also leaves out retried entries and runs made at a time scale other than 1.
    const QString sql = v2
        ? QStringLiteral("SELECT e.started_at, e.ended_at FROM entries e JOIN runs r ON r.id = e.run_id"
                         " WHERE e.similarity_key = ? AND e.outcome = 'finished' AND e.ended_at IS NOT NULL"
                         " AND e.attempts = 1 AND (r.time_scale IS NULL OR r.time_scale = 1)"
                         " ORDER BY e.ended_at DESC LIMIT ?")
        : QStringLiteral("SELECT started_at, ended_at FROM entries"
                         " WHERE similarity_key = ? AND outcome = 'finished' AND ended_at IS NOT NULL"
                         " ORDER BY ended_at DESC LIMIT ?");
    // Prepared once, then run again for each key with freshly bound values.
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return result;
    }
    for (const QString &key : keys) {
        // A key given twice is queried only once.
        if (result.contains(key))
            continue;
        // The key is entered before exec, so a failing key still appears with an empty list, and
        // the loop stops there.
        QList<double> &list = result[key];
        q.addBindValue(key);
        q.addBindValue(limit);
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            break;
        }
        while (q.next())
            list << (q.value(1).toLongLong() - q.value(0).toLongLong()) / 1000.0;
    }
    return result;
}

} // namespace RecordQuery
