/*
 * Answers the web view's questions about a beamline's run record on a thread of its own.
 * RecordReader stays in the caller's thread: each request queues a call to the worker together
 * with a token. The worker emits answered with that token, a status and a JSON or CSV body, and
 * this is queued back to RecordReader's thread. The worker opens its own named database connection
 * on first use and reopens it when it has closed. Each answer is built from SQL queries, and
 * tables of schema version 2 are used only when the record has them. Record failures come back as
 * 503 with an error field; a missing run, entry or file comes back as 404.
 */
#include "recordreader.h"

#include "historylisting.h"
#include "durationmodel.h"
#include "quality.h"
#include "runplan.h"
#include "recordquery.h"
#include "recordschema.h"
#include "recordtarget.h"
#include "scheduleentry.h"
#include "webdebug.h"
#include "xraydb.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <atomic>
#include <cmath>

namespace {

// Gives each worker a connection name of its own, because QSqlDatabase keys its connections by
// name and one connection must be used only from the thread that made it.
std::atomic<int> connectionCount{0};

// Forward-only, and the values are bound in order to the '?' placeholders. On failure the driver's
// text is written to error, which must not be null.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

// Record times are milliseconds since the epoch; a NULL column becomes JSON null, and any other
// value becomes an ISO time with milliseconds at UTC offset zero.
QJsonValue timeJson(const QVariant &ms)
{
    if (ms.isNull())
        return QJsonValue();
    return QDateTime::fromMSecsSinceEpoch(ms.toLongLong()).toOffsetFromUtc(0).toString(Qt::ISODateWithMs);
}

// JSON has no NaN or infinity, so these values become null.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

QJsonArray numbers(const QList<double> &values)
{
    QJsonArray a;
    for (double v : values)
        a.append(number(v));
    return a;
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The newest run's id, 0 when the record has none.
qint64 newestRunId(const QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("SELECT id FROM runs ORDER BY started_at DESC, id DESC LIMIT 1"), {}, error))
        return -1;
    return q.next() ? q.value(0).toLongLong() : 0;
}

struct EntryView {
    QString sample;
    QString dataFile;
};

// Parse errors and warnings are ignored; the view holds whatever the fields gave.
EntryView viewOf(const QStringList &fields)
{
    ScheduleEntry e;
    QStringList errors, warnings;
    e.fromFieldList(fields, errors, warnings);
    return {e.sampleId, e.dataFile};
}

// The newest runs that pass the History page's filters, chosen in SQL (a
// record of many thousand runs is never read whole), with what the listing
// shows of each.
QList<RecordQuery::RunSummary> filteredRuns(const QSqlDatabase &db, const RecordReader::HistoryFilter &filter,
                                            int last, QString *error)
{
    QList<RecordQuery::RunSummary> runs;
    // Starts with a condition that always holds, so each filter below can append " AND ...".
    QString where = QStringLiteral("1 = 1");
    QVariantList values;
    // "unfinished" selects the runs with no outcome; any other value must match the outcome
    // exactly.
    if (filter.outcome == QLatin1String("unfinished")) {
        where += QStringLiteral(" AND outcome IS NULL");
    } else if (!filter.outcome.isEmpty()) {
        where += QStringLiteral(" AND outcome = ?");
        values << filter.outcome;
    }
    if (filter.days > 0) {
        where += QStringLiteral(" AND started_at >= ?");
        // Counted back from now on the local clock, as milliseconds to compare with started_at.
        values << QDateTime::currentDateTime().addDays(-filter.days).toMSecsSinceEpoch();
    }
    if (!filter.text.isEmpty()) {
        // The text as it is, never a pattern of its own.
        QString text = filter.text;
        // Backslash is escaped first, so the backslashes added for % and _ are not doubled. For
        // example "5%_a" becomes "5\%\_a" and matches literally.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('%'), QLatin1String("\\%"))
                .replace(QLatin1Char('_'), QLatin1String("\\_"));
        // Lowercased and wrapped in %, so it finds the text anywhere in the lowercased column.
        const QString like = QLatin1Char('%') + text.toLower() + QLatin1Char('%');
        where += QStringLiteral(" AND (LOWER(schedule_file) LIKE ? ESCAPE '\\' OR id IN (SELECT run_id FROM entries"
                                " WHERE LOWER(sample) LIKE ? ESCAPE '\\'))");
        // Bound twice: once for the schedule file, and once for the sample of any entry of the
        // run.
        values << like << like;
    }
    // The last value fills the LIMIT placeholder, so it must be appended after every filter value.
    values << last;
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("SELECT id, started_at, ended_at, outcome, schedule_file, entry_count, resumed_from"
                                " FROM runs WHERE ") + where + QStringLiteral(" ORDER BY started_at DESC, id DESC LIMIT ?"),
              values, error))
        return runs;
    while (q.next()) {
        RecordQuery::RunSummary r;
        r.id = q.value(0).toLongLong();
        r.started = q.value(1).isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
        r.ended = q.value(2).isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong());
        r.outcome = q.value(3).toString();
        r.file = q.value(4).toString();
        r.total = q.value(5).toInt();
        r.resumedFrom = q.value(6).toLongLong();
        runs << r;
    }
    // Finished before q is reused for the per-run queries below.
    q.finish();
    for (RecordQuery::RunSummary &r : runs) {
        // One query per kept run: finished entries are counted, and failed or error entries are
        // listed with 1-based positions. A failure here still writes error, which history() turns
        // into a 503.
        if (exec(q, QStringLiteral("SELECT position, sample, outcome, error_text FROM entries WHERE run_id = ?"
                                   " ORDER BY id"),
                 {r.id}, error)) {
            while (q.next()) {
                const QString outcome = q.value(2).toString();
                if (outcome == QLatin1String("finished"))
                    ++r.done;
                else if (outcome == QLatin1String("failed") || outcome == QLatin1String("error"))
                    r.failed.append({q.value(0).toInt() + 1, q.value(1).toString(), outcome, q.value(3).toString()});
            }
        }
        q.finish();
    }
    return runs;
}

} // namespace

RecordReader::RecordReader(const BeamlineConfig &config, QObject *parent)
    : QObject(parent)
{
    // Registered once per process, so that Q_ARG can queue a HistoryFilter across threads.
    static const int registered = [] {
        qRegisterMetaType<RecordReader::HistoryFilter>();
        return 0;
    }();
    Q_UNUSED(registered);
    // No parent, so the worker can be moved; it is deleted on its own thread when that thread
    // finishes.
    worker = new RecordReaderWorker(config);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &RecordReaderWorker::answered, this, &RecordReader::answered, Qt::QueuedConnection);
    thread.setObjectName(QStringLiteral("web record ") + config.name);
    thread.start();
}

RecordReader::~RecordReader()
{
    // After wait() returns, the worker and its connection are gone, so no answered signal can
    // arrive after destruction.
    thread.quit();
    thread.wait();
}

void RecordReader::requestSummary(quint64 token)
{
    // Returns at once. The slot is named as a string, so the worker's method must stay invokable
    // under that name and with these argument types.
    QMetaObject::invokeMethod(worker, "doSummary", Qt::QueuedConnection, Q_ARG(quint64, token));
}

void RecordReader::requestSchedule(quint64 token, qint64 runId)
{
    QMetaObject::invokeMethod(worker, "doSchedule", Qt::QueuedConnection, Q_ARG(quint64, token), Q_ARG(qint64, runId));
}

void RecordReader::requestHistory(quint64 token, const HistoryFilter &filter)
{
    QMetaObject::invokeMethod(worker, "doHistory", Qt::QueuedConnection, Q_ARG(quint64, token),
                              Q_ARG(RecordReader::HistoryFilter, filter));
}

void RecordReader::requestSpectrum(quint64 token, qint64 runId, int position, int attempt)
{
    QMetaObject::invokeMethod(worker, "doSpectrum", Qt::QueuedConnection, Q_ARG(quint64, token),
                              Q_ARG(qint64, runId), Q_ARG(int, position), Q_ARG(int, attempt));
}

RecordReaderWorker::RecordReaderWorker(const BeamlineConfig &config)
    : cfg(config)
    , connectionName(QStringLiteral("pravix.web.reader.%1").arg(connectionCount.fetch_add(1)))
{
}

// The connection is removed only if it was opened, which happens on the worker's own thread.
RecordReaderWorker::~RecordReaderWorker()
{
    if (open) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

// Reuses an open connection; a connection that has closed is removed and made again. A SQLite
// target whose file does not exist gives "no run record yet" without connecting.
bool RecordReaderWorker::ensureOpen(QString *error)
{
    if (open) {
        if (QSqlDatabase::database(connectionName, false).isOpen())
            return true;
        QSqlDatabase::removeDatabase(connectionName);
        open = false;
    }
    const std::optional<RecordTarget> target = RecordTarget::parse(cfg.historyDb, error);
    if (!target)
        return false;
    if (target->kind() == RecordTarget::SQLite && !QFileInfo(target->path()).isFile()) {
        *error = QStringLiteral("no run record yet");
        return false;
    }
    QSqlDatabase db = target->connect(connectionName, true, error);
    open = db.isValid() && db.isOpen();
    return open;
}

// Logged only at debug level, and the error text goes to the page as {"error": ...}.
RecordReaderWorker::Answer RecordReaderWorker::failure(const QString &error) const
{
    qCDebug(lcWeb) << cfg.name << "record:" << error;
    return {503, json({{QStringLiteral("error"), error}})};
}

void RecordReaderWorker::reply(quint64 token, const Answer &a)
{
    emit answered(token, a.status, a.body, a.contentType);
}

// The four do* slots run on the worker's thread and answer with the token they were given.
void RecordReaderWorker::doSummary(quint64 token)
{
    reply(token, summary());
}

void RecordReaderWorker::doSchedule(quint64 token, qint64 runId)
{
    reply(token, schedule(runId));
}

void RecordReaderWorker::doHistory(quint64 token, const RecordReader::HistoryFilter &filter)
{
    reply(token, history(filter));
}

void RecordReaderWorker::doSpectrum(quint64 token, qint64 runId, int position, int attempt)
{
    reply(token, spectrum(runId, position, attempt));
}

// Describes the newest run, or just {"run":0} when there is none. After the run id, each part
// comes from a query of its own, and a failed query only leaves its field out.
RecordReaderWorker::Answer RecordReaderWorker::summary()
{
    QString error;
    if (!ensureOpen(&error))
        return failure(error);
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const qint64 runId = newestRunId(db, &error);
    if (runId < 0)
        return failure(error);
    // The run id is sent even when the run's row cannot be read.
    QJsonObject o{{QStringLiteral("run"), runId}};
    if (runId == 0)
        return {200, json(o)};
    const bool v2 = RecordSchema::version(db) >= 2;
    QSqlQuery q(db);
    if (exec(q, QStringLiteral("SELECT started_at, ended_at, outcome, entry_count FROM runs WHERE id = ?"), {runId},
             &error)
        && q.next()) {
        o.insert(QStringLiteral("started"), timeJson(q.value(0)));
        o.insert(QStringLiteral("ended"), timeJson(q.value(1)));
        // A run still going on has no outcome yet and is sent as null.
        o.insert(QStringLiteral("outcome"), q.value(2).isNull() ? QJsonValue() : q.value(2).toString());
    }
    q.finish();
    QJsonArray failed;
    if (exec(q, QStringLiteral("SELECT position, sample, outcome, error_text FROM entries WHERE run_id = ?"
                               " AND outcome IN ('failed', 'error') ORDER BY id"),
             {runId}, &error)) {
        while (q.next())
            failed.append(QJsonObject{{QStringLiteral("entry"), q.value(0).toInt() + 1},
                                      {QStringLiteral("sample"), q.value(1).toString()},
                                      {QStringLiteral("outcome"), q.value(2).toString()},
                                      {QStringLiteral("reason"), q.value(3).toString()}});
    }
    q.finish();
    o.insert(QStringLiteral("failed"), failed);
    // The entry at work, or the last one begun.
    if (exec(q, QStringLiteral("SELECT position, sample FROM entries WHERE run_id = ? ORDER BY id DESC LIMIT 1"),
             {runId}, &error)
        && q.next())
        o.insert(QStringLiteral("current"), QJsonObject{{QStringLiteral("entry"), q.value(0).toInt() + 1},
                                                        {QStringLiteral("sample"), q.value(1).toString()}});
    q.finish();
    QJsonArray prompts;
    if (exec(q, QStringLiteral("SELECT text, raised_at FROM prompts WHERE run_id = ? AND acknowledged_at IS NULL"
                               " ORDER BY id"),
             {runId}, &error)) {
        while (q.next())
            prompts.append(QJsonObject{{QStringLiteral("text"), q.value(0).toString()},
                                       {QStringLiteral("since"), timeJson(q.value(1))}});
    }
    q.finish();
    o.insert(QStringLiteral("prompts"), prompts);
    // Retakes, an open beam hold and the last five verdicts, newest first, come from version 2
    // tables only.
    if (v2) {
        if (exec(q, QStringLiteral("SELECT COUNT(*) FROM attempts WHERE outcome = 'retaken' AND entry_id IN"
                                   " (SELECT id FROM entries WHERE run_id = ?)"),
                 {runId}, &error)
            && q.next())
            o.insert(QStringLiteral("retakes"), q.value(0).toInt());
        q.finish();
        if (exec(q, QStringLiteral("SELECT started_at, current_ma FROM beam_losses WHERE run_id = ?"
                                   " AND ended_at IS NULL ORDER BY id DESC LIMIT 1"),
                 {runId}, &error)
            && q.next())
            o.insert(QStringLiteral("beamHold"),
                     QJsonObject{{QStringLiteral("since"), timeJson(q.value(0))},
                                 {QStringLiteral("currentMa"),
                                  q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toDouble())}});
        q.finish();
        QJsonArray verdicts;
        if (exec(q, QStringLiteral("SELECT e.position, e.sample, d.verdict, d.attempt FROM data_quality d"
                                   " JOIN entries e ON d.entry_id = e.id WHERE e.run_id = ?"
                                   " ORDER BY d.id DESC LIMIT 5"),
                 {runId}, &error)) {
            while (q.next())
                verdicts.append(QJsonObject{{QStringLiteral("entry"), q.value(0).toInt() + 1},
                                            {QStringLiteral("sample"), q.value(1).toString()},
                                            {QStringLiteral("verdict"), q.value(2).toString()},
                                            {QStringLiteral("attempt"), q.value(3).toInt()}});
        }
        q.finish();
        o.insert(QStringLiteral("verdicts"), verdicts);
    }
    // Only a run whose ended value was found and is null goes on. If the run's row was not read,
    // "ended" is undefined, which is not null, so the answer ends here.
    if (!o.value(QStringLiteral("ended")).isNull())
        return {200, json(o)};
    // A run going on: when the plan of the entries still to come first needs the operator.
    const int at = o.value(QStringLiteral("current")).toObject().value(QStringLiteral("entry")).toInt();
    // A time_scale above zero stretches the planned times. With scale 0.1, an entry planned 600 s
    // ahead is shown 60 s ahead.
    double scale = 1;
    if (v2 && exec(q, QStringLiteral("SELECT time_scale FROM runs WHERE id = ?"), {runId}, &error) && q.next()
        && !q.value(0).isNull() && q.value(0).toDouble() > 0)
        scale = q.value(0).toDouble();
    q.finish();
    const RecordedSchedule stored = RecordQuery::storedSchedule(db, runId, &error);
    if (at > 0 && !stored.entries.isEmpty()) {
        QList<ScheduleEntry> values;
        // The stored fields are parsed again, and their exec flag is kept.
        for (const RecordedEntry &e : stored.entries) {
            ScheduleEntry v;
            QStringList errors, warnings;
            v.fromFieldList(e.fields, errors, warnings);
            v.exec = e.exec;
            values << v;
        }
        const QDateTime now = QDateTime::currentDateTime();
        // The current entry's number is kept within the number of stored entries.
        const RunPlan plan = RunPlan::compute(values, qMin(at, int(values.size())), now, DurationModel::fromConfig());
        // The first planned entry that has prompts gives operatorNext; only its first prompt's
        // action is sent.
        for (const PlannedEntry &e : plan.entries) {
            if (e.prompts.isEmpty())
                continue;
            // A simulator's run goes at its own pace.
            const QDateTime when = now.addMSecs(qint64(now.msecsTo(e.start) * scale));
            o.insert(QStringLiteral("operatorNext"),
                     QJsonObject{{QStringLiteral("at"), timeJson(QVariant(when.toMSecsSinceEpoch()))},
                                 {QStringLiteral("entry"), e.position + 1},
                                 {QStringLiteral("text"), e.prompts.first().action}});
            break;
        }
    }
    return {200, json(o)};
}

// A runId of zero or below means the newest run. Each stored entry gets one row, joined with what
// the record measured at that position.
RecordReaderWorker::Answer RecordReaderWorker::schedule(qint64 runId)
{
    QString error;
    if (!ensureOpen(&error))
        return failure(error);
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (runId <= 0)
        runId = newestRunId(db, &error);
    if (runId < 0)
        return failure(error);
    if (runId == 0)
        return {404, json({{QStringLiteral("error"), QStringLiteral("no run in the record")}})};
    QSqlQuery q(db);
    QJsonObject run{{QStringLiteral("run"), runId}};
    bool ended = false;
    if (!exec(q, QStringLiteral("SELECT started_at, ended_at, outcome, schedule_file FROM runs WHERE id = ?"), {runId},
              &error))
        return failure(error);
    if (!q.next())
        return {404, json({{QStringLiteral("error"), QStringLiteral("no such run")}})};
    run.insert(QStringLiteral("started"), timeJson(q.value(0)));
    run.insert(QStringLiteral("ended"), timeJson(q.value(1)));
    run.insert(QStringLiteral("outcome"), q.value(2).isNull() ? QJsonValue() : q.value(2).toString());
    run.insert(QStringLiteral("file"), q.value(3).toString());
    ended = !q.value(1).isNull();
    q.finish();
    const bool v2 = RecordSchema::version(db) >= 2;

    // The recorded entries by position (a resumed run records a position once per run).
    struct Done {
        qint64 id = 0;
        QVariant started, ended;
        QString outcome, error, sample;
        int retakes = 0;
        QJsonArray checks;
    };
    // Rows are read in id order, so a later row for a position replaces an earlier one.
    QHash<int, Done> done;
    if (!exec(q, QStringLiteral("SELECT id, position, started_at, ended_at, outcome, error_text, sample FROM entries"
                                " WHERE run_id = ? ORDER BY id"),
              {runId}, &error))
        return failure(error);
    while (q.next()) {
        Done d;
        d.id = q.value(0).toLongLong();
        d.started = q.value(2);
        d.ended = q.value(3);
        d.outcome = q.value(4).toString();
        d.error = q.value(5).toString();
        d.sample = q.value(6).toString();
        done.insert(q.value(1).toInt(), d);
    }
    q.finish();
    if (v2) {
        if (exec(q, QStringLiteral("SELECT e.position, COUNT(*) FROM attempts a JOIN entries e ON a.entry_id = e.id"
                                   " WHERE e.run_id = ? AND a.outcome = 'retaken' GROUP BY e.position"),
                 {runId}, &error)) {
            while (q.next())
                done[q.value(0).toInt()].retakes = q.value(1).toInt();
        }
        q.finish();
        if (exec(q, QStringLiteral("SELECT e.position, d.attempt, d.verdict, d.reasons, d.e0, d.edge_step"
                                   " FROM data_quality d JOIN entries e ON d.entry_id = e.id WHERE e.run_id = ?"
                                   " ORDER BY d.id"),
                 {runId}, &error)) {
            while (q.next()) {
                QJsonArray reasons;
                // Reasons are stored one per line, and empty lines are skipped.
                for (const QString &r : q.value(3).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    reasons.append(r);
                done[q.value(0).toInt()].checks.append(
                        QJsonObject{{QStringLiteral("attempt"), q.value(1).toInt()},
                                    {QStringLiteral("verdict"), q.value(2).toString()},
                                    {QStringLiteral("reasons"), reasons},
                                    {QStringLiteral("e0"), q.value(4).isNull() ? QJsonValue() : q.value(4).toDouble()},
                                    {QStringLiteral("edgeStep"),
                                     q.value(5).isNull() ? QJsonValue() : q.value(5).toDouble()}});
            }
        }
        q.finish();
    }
    const RecordedSchedule stored = RecordQuery::storedSchedule(db, runId, &error);
    QList<RecordedEntry> entries = stored.entries;
    if (entries.isEmpty()) {
        // A run of an older record: only what was measured is known.
        QList<int> positions = done.keys();
        std::sort(positions.begin(), positions.end());
        for (int p : std::as_const(positions))
            entries.append({p, true, {}});
    }
    QJsonArray rows;
    for (const RecordedEntry &e : std::as_const(entries)) {
        const auto it = done.constFind(e.position);
        const EntryView view = e.fields.isEmpty() ? EntryView() : viewOf(e.fields);
        QJsonObject row{{QStringLiteral("entry"), e.position + 1},
                        {QStringLiteral("exec"), e.exec},
                        {QStringLiteral("sample"), it != done.cend() && !it->sample.isEmpty() ? it->sample : view.sample},
                        {QStringLiteral("dataFile"), view.dataFile}};
        QString state;
        if (it == done.cend() || it->id == 0) {
            // Never measured: "skipped" if excluded from execution, "not run" once the run has
            // ended, otherwise "to come".
            state = !e.exec ? QStringLiteral("skipped") : ended ? QStringLiteral("not run") : QStringLiteral("to come");
        } else {
            row.insert(QStringLiteral("started"), timeJson(it->started));
            row.insert(QStringLiteral("ended"), timeJson(it->ended));
            // No outcome means the entry was "interrupted" in an ended run and is still "running"
            // otherwise. A finished entry with retakes shows "retaken", and any other outcome is
            // shown as it is.
            if (it->outcome.isEmpty())
                state = ended ? QStringLiteral("interrupted") : QStringLiteral("running");
            else if (it->outcome == QLatin1String("finished"))
                state = it->retakes > 0 ? QStringLiteral("retaken") : QStringLiteral("done");
            else
                state = it->outcome;
            if (!it->error.isEmpty())
                row.insert(QStringLiteral("error"), it->error);
            row.insert(QStringLiteral("retakes"), it->retakes);
            row.insert(QStringLiteral("checks"), it->checks);
            // The checks are in insertion order, so the last one is the newest verdict for the
            // entry.
            if (!it->checks.isEmpty()) {
                const QJsonObject last = it->checks.last().toObject();
                row.insert(QStringLiteral("verdict"), last.value(QStringLiteral("verdict")));
                row.insert(QStringLiteral("reasons"), last.value(QStringLiteral("reasons")));
                row.insert(QStringLiteral("attempt"), last.value(QStringLiteral("attempt")));
            }
        }
        row.insert(QStringLiteral("state"), state);
        rows.append(row);
    }
    run.insert(QStringLiteral("entries"), rows);
    return {200, json(run)};
}

RecordReaderWorker::Answer RecordReaderWorker::history(const RecordReader::HistoryFilter &filter)
{
    QString error;
    if (!ensureOpen(&error))
        return failure(error);
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // At least 1 and at most 1000 runs are returned.
    const int last = qBound(1, filter.last, 1000);
    QList<RecordQuery::RunSummary> kept;
    const bool filtered = !filter.outcome.isEmpty() || !filter.text.isEmpty() || filter.days > 0;
    // Without filters, the shared recent-runs query is used; with filters, the filtering is done
    // in SQL by filteredRuns. In both cases a non-empty error makes the whole answer a 503.
    if (!filtered) {
        kept = RecordQuery::recentRuns(db, last, &error);
        if (!error.isEmpty())
            return failure(error);
    } else {
        kept = filteredRuns(db, filter, last, &error);
        if (!error.isEmpty())
            return failure(error);
    }
    QString text;
    QTextStream out(&text);
    if (filter.csv) {
        HistoryListing::writeCsv(kept, out);
        out.flush();
        // CSV goes out bare. JSON is wrapped as {"runs":...}.
        return {200, text.toUtf8(), "text/csv; charset=utf-8"};
    }
    HistoryListing::writeJson(kept, out);
    out.flush();
    return {200, QByteArray("{\"runs\":") + text.toUtf8() + '}'};
}

// Uses only the file name of the recorded path, with backslashes treated as separators, so
// "C:\data\x.dat" looks for "x.dat". canonicalFilePath is empty for a file that does not exist, so
// such a file gives no path.
QString RecordReaderWorker::dataFileInside(const QString &dataDir, const QString &recordedName)
{
    if (dataDir.isEmpty())
        return QString();
    const QString name = QFileInfo(QString(recordedName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString dir = QFileInfo(dataDir).canonicalFilePath();
    if (dir.isEmpty())
        return QString();
    const QString path = QFileInfo(QDir(dir).filePath(name)).canonicalFilePath();
    // A link out of the folder is no file of it.
    if (path.isEmpty() || !path.startsWith(dir + QLatin1Char('/')))
        return QString();
    return path;
}

// Checks the entry's data file anew against the element, edge and mode of its schedule fields, and
// returns the curves for plotting. Positions are 0-based on the way in and 1-based in the answer.
RecordReaderWorker::Answer RecordReaderWorker::spectrum(qint64 runId, int position, int attempt)
{
    QString error;
    // This is checked before opening the record, so a beamline without spectra never touches the
    // database.
    if (cfg.dataDir.isEmpty())
        return {404, json({{QStringLiteral("error"), QStringLiteral("no DATA_DIR for this beamline")}})};
    if (!ensureOpen(&error))
        return failure(error);
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (runId <= 0)
        runId = newestRunId(db, &error);
    if (runId <= 0)
        return runId < 0 ? failure(error)
                         : Answer{404, json({{QStringLiteral("error"), QStringLiteral("no run in the record")}})};
    QSqlQuery q(db);
    // The latest row for the position is used when a resumed run recorded it more than once.
    if (!exec(q, QStringLiteral("SELECT field_list, id FROM entries WHERE run_id = ? AND position = ?"
                                " ORDER BY id DESC LIMIT 1"),
              {runId, position}, &error))
        return failure(error);
    if (!q.next())
        return {404, json({{QStringLiteral("error"), QStringLiteral("no such entry")}})};
    QStringList fields;
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array())
        fields << v.toString();
    const qint64 entryId = q.value(1).toLongLong();
    q.finish();
    QString recorded;
    int foundAttempt = attempt;
    if (RecordSchema::version(db) >= 2) {
        // An attempt above zero must match exactly. Otherwise the highest recorded attempt is
        // used.
        const QString sql = attempt > 0
                ? QStringLiteral("SELECT file, attempt FROM data_quality WHERE entry_id = ? AND attempt = ?"
                                 " ORDER BY id DESC LIMIT 1")
                : QStringLiteral("SELECT file, attempt FROM data_quality WHERE entry_id = ?"
                                 " ORDER BY attempt DESC, id DESC LIMIT 1");
        if (exec(q, sql, attempt > 0 ? QVariantList{entryId, attempt} : QVariantList{entryId}, &error) && q.next()) {
            recorded = q.value(0).toString();
            foundAttempt = q.value(1).toInt();
        }
        q.finish();
    }
    ScheduleEntry entry;
    QStringList errors, warnings;
    entry.fromFieldList(fields, errors, warnings);
    if (recorded.isEmpty())
        recorded = entry.dataFile;
    const QString path = dataFileInside(cfg.dataDir, recorded);
    if (path.isEmpty())
        return {404, json({{QStringLiteral("error"), QStringLiteral("no data file of this entry in DATA_DIR")}})};
    QualitySpec expected;
    const aAtom atom = entry.targetElement();
    // An element that is not known falls back to the text written in the schedule.
    expected.element = atom.number > 0 ? atom.symbol : entry.targetElm;
    // An edge index outside the table gives an empty edge name.
    expected.edge = xrayDataBase().edgeNames.value(entry.targetEdgeIndex());
    // Mode 1 is fluorescence, and every other value is transmission.
    expected.mode = entry.measMode == 1 ? MeasureMode::Fluorescence : MeasureMode::Transmission;
    expected.dSpacing = entry.d;
    expected.thresholds = cfg.thresholds;
    const QualityResult r = checkDataFile(path, expected, cfg.columns);
    QJsonArray reasons;
    for (const QString &s : r.reasons)
        reasons.append(s);
    // Numbers that are not finite, in the scalars and in the curves alike, are sent as null.
    QJsonObject o{{QStringLiteral("run"), runId},
                  {QStringLiteral("entry"), position + 1},
                  {QStringLiteral("attempt"), foundAttempt},
                  {QStringLiteral("sample"), entry.sampleId},
                  {QStringLiteral("file"), QFileInfo(path).fileName()},
                  {QStringLiteral("verdict"), verdictName(r.verdict)},
                  {QStringLiteral("reasons"), reasons},
                  {QStringLiteral("element"), r.element},
                  {QStringLiteral("edge"), r.edge},
                  {QStringLiteral("mode"), modeName(r.mode)},
                  {QStringLiteral("e0"), number(r.e0)},
                  {QStringLiteral("step"), number(r.step)},
                  {QStringLiteral("noise"), number(r.noise)},
                  {QStringLiteral("energy"), numbers(r.energy)},
                  {QStringLiteral("mu"), numbers(r.mu)},
                  {QStringLiteral("pre"), numbers(r.preLine)},
                  {QStringLiteral("post"), numbers(r.postCurve)},
                  {QStringLiteral("normalized"), numbers(r.normalized)},
                  {QStringLiteral("preRange"), QJsonArray{number(r.preFrom), number(r.preTo)}},
                  {QStringLiteral("postRange"), QJsonArray{number(r.postFrom), number(r.postTo)}}};
    return {200, json(o)};
}
