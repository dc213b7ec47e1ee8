/*
 * Writes the run record on the worker thread. It takes calls (RecordOp) from a shared RecordQueue
 * and applies each batch in one transaction. It reports progress back through the queue's counters
 * and its progressed condition variable. A cursor kept across batches maps schedule positions to
 * row ids (run, entry, stage, attempts, prompts, beam loss), so later calls can update rows that
 * earlier ones inserted; tick restores it when a batch rolls back. start must run in the worker
 * thread first, tick then runs on the timer or through writeNow, and shutdown makes a last
 * attempt, spills what is left and releases waiters. On SQLite the worker also watches the
 * database, -wal and -shm files by device and inode, and recovers when they are removed or
 * replaced.
 */
#include "recordworker.h"

#include "pravixversion.h"
#include "recorddebug.h"
#include "recordquery.h"
#include "recordschema.h"
#include "recordspill.h"
#include "runrecord.h"
#include "sqlitelocks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

namespace {

QString outcomeText(int outcome)
{
    return RecordOutcome::name(outcome);
}

QVariant nullableNumber(double v)
{
    // A NaN or infinite value becomes a typed NULL double, so the column gets NULL, not a number.
    return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType(QMetaType::Double));
}

QVariant nullableCount(int v)
{
    // The -1 that means "not worked out" becomes a typed NULL int.
    return v >= 0 ? QVariant(v) : QVariant(QMetaType(QMetaType::Int));
}

QString jsonList(const QStringList &list)
{
    // Gives a compact JSON array, for example ["a","b"].
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// PostgreSQL text cannot hold a NUL character, and a line that can never be
// written would hold up every batch after it.
QString storable(const QString &s)
{
    // Texts go into NOT NULL columns: an empty text is '', never NULL.
    if (s.isNull())
        return QStringLiteral("");
    // Text without a NUL is returned as it is; otherwise each NUL becomes U+FFFD.
    if (!s.contains(QChar(0)))
        return s;
    QString t = s;
    t.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return t;
}

QVariant nullableId(qint64 id)
{
    // An id of 0 or less means "none" and is stored as NULL, for example a transcript line before
    // any entry has started.
    return id > 0 ? QVariant(id) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

// The statements of a batch, prepared once per connection.
struct RecordWorker::Statements {
    // Each query is bound to the open connection. closeDatabase resets these statements before it
    // removes the connection.
    explicit Statements(const QSqlDatabase &db)
        : insertRun(db), endRun(db), insertEntry(db), countEntry(db), endEntry(db),
          setErrors(db), insertStage(db), endStage(db), insertPrompt(db), ackPrompt(db),
          insertLine(db), insertScheduled(db), insertAttempt(db), endAttempt(db), setAttempts(db),
          insertBeamLoss(db), endBeamLoss(db), spoilBeamLoss(db), insertQuality(db), setQuality(db)
    {
    }
    bool prepare(QString *error)
    {
        // The same SQL serves both SQLite and PostgreSQL. The statements with RETURNING id are
        // read back through insertReturningId.
        const std::pair<QSqlQuery *, const char *> all[] = {
            {&insertRun, "INSERT INTO runs (started_at, schedule_file, host, user_name, resumed_from,"
                         " schedule_hash, time_scale, pravix_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"},
            {&endRun, "UPDATE runs SET ended_at = ?, outcome = ?, end_position = ?, end_stage = ?,"
                      " end_stage_name = ? WHERE id = ?"},
            {&insertEntry, "INSERT INTO entries (run_id, position, holder, sample, element, data_file,"
                           " field_list, similarity_key, started_at)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"},
            {&countEntry, "UPDATE runs SET entry_count = entry_count + 1 WHERE id = ?"},
            {&endEntry, "UPDATE entries SET ended_at = ?, outcome = ?, error_text = ? WHERE id = ?"},
            {&setErrors, "UPDATE entries SET error_text = ? WHERE id = ?"},
            {&insertStage, "INSERT INTO stages (entry_id, stage, name, started_at) VALUES (?, ?, ?, ?) RETURNING id"},
            {&endStage, "UPDATE stages SET ended_at = ? WHERE id = ?"},
            {&insertPrompt, "INSERT INTO prompts (run_id, entry_id, kind, text, raised_at)"
                            " VALUES (?, ?, ?, ?, ?) RETURNING id"},
            {&ackPrompt, "UPDATE prompts SET acknowledged_at = ? WHERE id = ?"},
            {&insertLine, "INSERT INTO transcript (run_id, entry_id, at, direction, line) VALUES (?, ?, ?, ?, ?)"},
            {&insertScheduled, "INSERT INTO run_schedule (run_id, position, exec_tick, field_list) VALUES (?, ?, ?, ?)"},
            {&insertAttempt, "INSERT INTO attempts (entry_id, attempt, started_at) VALUES (?, ?, ?) RETURNING id"},
            {&endAttempt, "UPDATE attempts SET ended_at = ?, outcome = ?, reason = ? WHERE id = ?"},
            {&setAttempts, "UPDATE entries SET attempts = ? WHERE id = ?"},
            {&insertBeamLoss, "INSERT INTO beam_losses (run_id, started_at, current_ma) VALUES (?, ?, ?) RETURNING id"},
            {&endBeamLoss, "UPDATE beam_losses SET ended_at = ? WHERE id = ?"},
            {&spoilBeamLoss, "UPDATE beam_losses SET entry_id = ?, attempt = ? WHERE id = ?"},
            {&insertQuality, "INSERT INTO data_quality (entry_id, attempt, checked_at, file, e0, edge_step, noise,"
                             " dropouts, glitches, verdict, reasons) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
            {&setQuality, "UPDATE entries SET data_verdict = ?, data_reasons = ?, data_file_path = ? WHERE id = ?"},
        };
        // The first statement that fails to prepare stops the loop with its error; error must not
        // be null.
        for (const auto &[q, sql] : all) {
            if (!q->prepare(QString::fromLatin1(sql))) {
                *error = q->lastError().text();
                return false;
            }
        }
        return true;
    }
    QSqlQuery insertRun, endRun, insertEntry, countEntry, endEntry, setErrors, insertStage, endStage,
        insertPrompt, ackPrompt, insertLine, insertScheduled, insertAttempt, endAttempt, setAttempts,
        insertBeamLoss, endBeamLoss, spoilBeamLoss, insertQuality, setQuality;
};

// The host and user found here are stored with every run this worker inserts.
RecordWorker::RecordWorker(std::shared_ptr<RecordQueue> queue, const RecordTarget &target,
                           const QString &connectionName, int batchMs, int retryMs, const QString &spillPath)
    : queue(std::move(queue)), target(target), connectionName(connectionName), spillPath(spillPath),
      batchMs(batchMs), retryMs(retryMs)
{
    host = QSysInfo::machineHostName();
    // The first non-empty of USER, LOGNAME and USERNAME is used; if none is set, the home folder's
    // name is used.
    for (const char *var : {"USER", "LOGNAME", "USERNAME"}) {
        user = qEnvironmentVariable(var);
        if (!user.isEmpty())
            break;
    }
    if (user.isEmpty())
        user = QDir::home().dirName();
}

RecordWorker::~RecordWorker() = default;

void RecordWorker::start()
{
    // Created here so that it belongs to the worker's thread.
    timer = new QTimer(this);
    timer->setInterval(batchMs);
    connect(timer, &QTimer::timeout, this, [this] { tick(false); });
    timer->start();
    // The first tick is forced, so the database is opened at once regardless of nextTry.
    tick(true);
}

void RecordWorker::writeNow()
{
    tick(true);
}

void RecordWorker::shutdown()
{
    // The timer belongs to this thread: it goes here, not with the worker.
    delete timer;
    // With the timer gone, no timeout can start another tick during or after the final one.
    timer = nullptr;
    // A forced last attempt to write everything still queued.
    tick(true);
    // What the database did not take goes to the spill file, unless the
    // closer has already put it there because this thread was held up.
    bool toSpill = false;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        // The spilled flag, checked and set under the mutex, lets only one of this thread and the
        // closer write the spill file. A read-only record has nothing to keep.
        if (!queue->spilled && !pending.isEmpty() && !readOnlyRecord) {
            queue->spilled = true;
            toSpill = true;
        }
    }
    if (toSpill)
        spill(spillPath, target, cursor, pending);
    closeDatabase();
    // Whoever waits for a flush must not wait for a worker that is gone.
    std::unique_lock<std::mutex> lock(queue->mutex);
    // Setting attempted to appended marks everything as tried, so flush waiters wake even if some
    // of it was never written.
    queue->attempted = queue->appended;
    queue->progressed.notify_all();
}

void RecordWorker::takeQueued()
{
    // One swap under the lock takes every queued op and leaves queue->ops empty.
    QList<RecordOp> ops;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        ops.swap(queue->ops);
        // Lines that the queue dropped are added to lostLines, so the gap marker written in tick
        // counts them too.
        lostLines += queue->droppedLines;
        queue->droppedLines = 0;
        // Taken but not written: still the closer's to spill, never in neither place.
        if (!readOnlyRecord && !ops.isEmpty()) {
            queue->unwritten = pending + ops;
            // The cursor is saved with them, because spilled ops can only be replayed from the
            // cursor they continue.
            queue->unwrittenCursor = cursor;
        }
    }
    // taken counts every op taken, including lines dropped below, so publish reports them as
    // handled.
    taken += ops.size();
    // A read-only record discards what it takes.
    if (readOnlyRecord)
        return;
    for (RecordOp &op : ops) {
        // The schedule's hash, read here once: the file as it was at Start.
        if (op.kind == RecordOp::RunStarted && op.schedule.hash.isEmpty() && !op.schedule.file.isEmpty())
            op.schedule.hash = RunRecord::fileHash(op.schedule.file);
        if (op.isLine()) {
            // While the database fails the wire lines are what is given up
            // first; runs, entries and prompts are few and always kept.
            if (pendingLines >= maxPendingLines) {
                ++lostLines;
                continue;
            }
            ++pendingLines;
        }
        pending.append(std::move(op));
    }
}

void RecordWorker::publish(bool wrote)
{
    // attempted always moves up to taken, but written only after a batch commits; waiters compare
    // these counters with their own mark.
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->attempted = taken;
    if (wrote)
        queue->written = taken;
    queue->progressed.notify_all();
}

void RecordWorker::tick(bool force)
{
    {
        // The closer gave up on this thread and spilled its calls: nothing more is written.
        std::unique_lock<std::mutex> lock(queue->mutex);
        if (queue->spilled)
            return;
    }
    takeQueued();
    // Nothing can be written to a read-only record, so everything taken counts as done and no
    // waiter blocks.
    if (readOnlyRecord) {
        publish(true);
        return;
    }
    {
        // What the closer spills should this thread be held up in the database below.
        std::unique_lock<std::mutex> lock(queue->mutex);
        if (queue->spilled)
            return;
        // The closer's copy is refreshed on every tick, so it always matches what this tick is
        // about to write.
        queue->unwritten = pending;
        queue->unwrittenCursor = cursor;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // While closed, a new open is tried only once nextTry has passed, unless the tick is forced.
    if (!opened) {
        if (!force && now < nextTry)
            return;
        QString error;
        if (!openDatabase(&error)) {
            // For example, with retryMs 5000 a failure at time t allows the next open at t + 5000.
            nextTry = now + retryMs;
            // readOnlyRecord is set by openDatabase on a newer schema, which has already reported
            // itself; publish then counts the calls as done.
            if (!readOnlyRecord)
                switchOff(error, true);
            publish(readOnlyRecord);
            return;
        }
        // Just after an open, recording is reported on only when nothing is pending. With a
        // pending batch, the commit below decides.
        if (pending.isEmpty() && (state == State::Unknown || offAtOpen))
            switchOn();
    }
    // The files are checked on every tick, while the connection is open, before anything is
    // written.
    if (opened && target.kind() == RecordTarget::SQLite) {
        const Files files = checkFiles();
        if (files != Files::Whole && !recoverFiles(files)) {
            nextTry = now + retryMs;
            publish(false);
            return;
        }
    }
    // With nothing to write, queued read requests are still answered.
    if (pending.isEmpty() && lostLines == 0) {
        publish(true);
        readDurations();
        return;
    }
    // After a failed write, batches wait for nextTry too, unless the tick is forced.
    if (state == State::Off && !force && now < nextTry)
        return;

    // The false argument fetches the existing connection without opening it again.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // apply advances the cursor. The saved copy lets a failed batch replay later from the same
    // starting point.
    const Cursor saved = cursor;
    QString error;
    bool ok = db.transaction();
    if (!ok)
        error = db.lastError().text();
    // The loop stops at the first op that fails.
    for (int i = 0; ok && i < pending.size(); ++i)
        ok = apply(pending.at(i), &error);
    // The gap marker needs a run to belong to; without one, the count is only logged below and
    // then cleared.
    if (ok && lostLines > 0 && cursor.runId > 0) {
        // Leave a mark where wire lines are missing, so the gap is not mistaken for silence.
        QSqlQuery &q = st->insertLine;
        q.addBindValue(cursor.runId);
        q.addBindValue(nullableId(cursor.entryId));
        q.addBindValue(now);
        q.addBindValue(QStringLiteral("lost"));
        q.addBindValue(QString::number(lostLines));
        ok = exec(q, &error);
    }
    if (ok && !db.commit()) {
        ok = false;
        error = db.lastError().text();
    }
    // On failure the whole batch stays in pending and is tried again after retryMs from the
    // restored cursor.
    if (!ok) {
        db.rollback();
        // The local handle is dropped so that closeDatabase can remove the connection.
        db = QSqlDatabase();
        cursor = saved;
        // Reopen on the next try: after a disk-full or a lost server the
        // connection itself may be what is broken.
        closeDatabase();
        nextTry = now + retryMs;
        switchOff(error, false);
        publish(false);
        return;
    }
    if (lostLines > 0)
        qCWarning(lcRecord) << lostLines << "wire lines were not recorded while the record was failing";
    // After a commit, pending, the line count and the lost count all start again from zero.
    lostLines = 0;
    pending.clear();
    pendingLines = 0;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        // Nothing is left for the closer to spill.
        queue->unwritten.clear();
    }
    publish(true);
    switchOn();
    readDurations();
}

bool RecordWorker::spill(const QString &spillPath, const RecordTarget &target, const RecordCursor &cursor,
                         const QList<RecordOp> &ops)
{
    if (ops.isEmpty())
        return true;
    QString error;
    // An empty spill path counts as a failure, and the message then says the records are lost.
    const bool ok = !spillPath.isEmpty() && RecordSpill::write(spillPath, target.describe(), cursor, ops, &error);
    // Said on stderr as well as in the log: the window may be gone already.
    const QString text = ok
        ? tr("The history database %1 could not take %n record(s) at the end; they were kept in %2 and "
             "go into the database at the next start.", nullptr, int(ops.size()))
              .arg(target.describe(), spillPath)
        : tr("The history database %1 could not take %n record(s) at the end, and the spill file %2 "
             "could not be written (%3): they are lost.", nullptr, int(ops.size()))
              .arg(target.describe(), spillPath, error);
    qCWarning(lcRecord).noquote() << text;
    std::fprintf(stderr, "pravix: %s\n", qPrintable(text));
    std::fflush(stderr);
    return ok;
}

void RecordWorker::importSpill()
{
    // Nothing happens when there is no spill file, or when the spill path is the target file
    // itself.
    if (spillPath.isEmpty() || !QFileInfo(spillPath).isFile()
        || QFileInfo(spillPath).absoluteFilePath() == QFileInfo(target.path()).absoluteFilePath())
        return;
    QString error;
    // Only batches for this target are read; others stay in the file for their own database.
    const QList<RecordSpill::Batch> batches = RecordSpill::read(spillPath, &error, target.describe());
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QList<qint64> imported;
    int calls = 0;
    for (const RecordSpill::Batch &b : batches) {
        if (b.target != target.describe())
            continue;
        // Each batch replays from its own stored cursor in its own transaction. The worker's
        // cursor comes back afterwards, so live recording continues where it was.
        const Cursor mine = cursor;
        cursor = b.cursor;
        bool ok = db.transaction();
        for (int i = 0; ok && i < b.ops.size(); ++i)
            ok = apply(b.ops.at(i), &error);
        if (ok)
            ok = db.commit();
        if (!ok)
            db.rollback();
        cursor = mine;
        // The first batch that fails ends the import; the batches before it are already committed.
        if (!ok)
            break;
        imported << b.id;
        calls += int(b.ops.size());
    }
    // error holds either the reason reading failed or the reason the failed batch did not commit.
    if (!error.isEmpty()) {
        qCWarning(lcRecord).noquote() << "cannot import the spill file" << spillPath << ":" << error;
        return;
    }
    if (imported.isEmpty())
        return;
    // Only the batches that were imported are removed; remove's result is not checked, and the
    // message is sent regardless.
    RecordSpill::remove(spillPath, imported, &error);
    const QString text = tr("%n record(s) kept in %1 when the program last closed went into %2.", nullptr, calls)
                             .arg(spillPath, target.describe());
    qCInfo(lcRecord).noquote() << text;
    emit spillImported(text);
}

void RecordWorker::readDurations()
{
    // Reads need an open connection; the requests stay queued until then.
    if (!opened)
        return;
    bool newest = false;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        // The swap takes the request and clears it in the queue at once.
        std::swap(newest, queue->newestRunAsked);
    }
    if (newest) {
        QString error;
        const std::optional<RecordQuery::NewestRun> n =
            RecordQuery::newestRun(QSqlDatabase::database(connectionName, false), &error);
        // With no newest run, or on an error, the signal carries false and a default NewestRun.
        emit newestRunRead(n.has_value(), n.value_or(RecordQuery::NewestRun()));
    }
    QStringList keys;
    // The limit is 20 unless the queue holds another one.
    int limit = 20;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        keys.swap(queue->durationsAsked);
        limit = queue->durationsLimit;
    }
    if (keys.isEmpty())
        return;
    QString error;
    const QHash<QString, QList<double>> found =
        RecordQuery::measuredDurations(QSqlDatabase::database(connectionName, false), keys, limit, &error);
    if (!error.isEmpty()) {
        // Asked again with the next try.
        std::unique_lock<std::mutex> lock(queue->mutex);
        // The keys go back with +=, so they are asked again on a later tick and requests that came
        // in meanwhile are kept.
        queue->durationsAsked += keys;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        // A key with no measured durations gets an empty list, so the asker still receives an
        // answer for it.
        for (const QString &key : std::as_const(keys))
            queue->durations.insert(key, found.value(key));
    }
    emit durationsRead();
}

bool RecordWorker::openDatabase(QString *error)
{
    // The worker always opens as a writer; migrate then decides whether it may write.
    QSqlDatabase db = target.connect(connectionName, false, error);
    if (!db.isValid())
        return false;
    int found = 0;
    switch (RecordSchema::migrate(db, &found, error)) {
    case RecordSchema::Result::Failed:
        // Each failure branch drops the local handle first, so that removeDatabase finds the
        // connection unused.
        db = QSqlDatabase();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    case RecordSchema::Result::Newer: {
        // A newer schema makes the record read-only for the rest of the run: the queue's accepting
        // flag is cleared and pending calls are dropped.
        readOnlyRecord = true;
        queue->accepting = false;
        pending.clear();
        pendingLines = 0;
        db = QSqlDatabase();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        const QString reason = tr("the history database %1 has schema version %2, newer than this "
                                  "program's %3; it is opened read-only and nothing is recorded")
                                   .arg(target.describe())
                                   .arg(found)
                                   .arg(RecordSchema::currentVersion);
        qCWarning(lcRecord).noquote() << reason;
        emit recordingOff(reason);
        // state goes Off here because switchOff is skipped for a read-only record.
        state = State::Off;
        return false;
    }
    case RecordSchema::Result::Foreign:
        *error = tr("not a Pravix history: it holds tables of another program, and nothing is written to it");
        db = QSqlDatabase();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    case RecordSchema::Result::Ready:
        break;
    }
    // The statements are prepared after migration, so every table they name exists.
    st = std::make_unique<Statements>(db);
    if (!st->prepare(error)) {
        st.reset();
        db = QSqlDatabase();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    }
    // opened is set first because importSpill calls apply, which needs the prepared statements.
    opened = true;
    // The file ids noted at open are the baseline that checkFiles compares with.
    noteFiles();
    importSpill();
    return true;
}

RecordWorker::FileId RecordWorker::idOf(const QString &path)
{
    struct stat st {};
    // When stat fails, a default FileId is returned; its inode of 0 means the file is missing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

void RecordWorker::noteFiles()
{
    if (target.kind() != RecordTarget::SQLite)
        return;
    dbFile = idOf(target.path());
    // The -wal and -shm files may not exist yet; their ids then stay at zero until checkFiles
    // first sees them.
    walFile = idOf(target.path() + QStringLiteral("-wal"));
    shmFile = idOf(target.path() + QStringLiteral("-shm"));
}

RecordWorker::Files RecordWorker::checkFiles()
{
    const FileId db = idOf(target.path());
    // No inode means the database file is gone.
    if (db.ino == 0)
        return Files::DatabaseGone;
    // A different device or inode means another file now has the database's name.
    if (!(db == dbFile))
        return Files::DatabaseReplaced;
    // Nobody but this connection may delete its -wal and -shm while it is
    // open; a reader that did so took itself for the last connection.
    for (auto [known, suffix] : {std::pair{&walFile, "-wal"}, std::pair{&shmFile, "-shm"}}) {
        const FileId now = idOf(target.path() + QLatin1String(suffix));
        // A log seen for the first time is adopted; any later change of its id, including its
        // deletion, counts as lost.
        if (known->ino == 0)
            *known = now;
        else if (!(now == *known))
            return Files::WalLost;
    }
    return Files::Whole;
}

bool RecordWorker::recoverFiles(Files what)
{
    const QString path = target.path();
    // where is the file the record continues in: the same path, except when the file was replaced.
    QString where = path;
    switch (what) {
    case Files::Whole:
        return true;
    case Files::WalLost:
        switchOff(tr("another program deleted its write-ahead log while it was being written; "
                     "the records are put back into the file"),
                  false);
        break;
    case Files::DatabaseGone:
        switchOff(tr("the file was deleted while it was being written; it is written anew with every record"),
                  false);
        break;
    case Files::DatabaseReplaced:
        where = path + QStringLiteral(".recovered-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        switchOff(tr("another file took its place while it was being written; the record goes on in %1")
                      .arg(where),
                  false);
        break;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery q(db);
    // The connection still sees every record: the log it holds open, even
    // deleted, goes into its database file and is emptied, so that no stale
    // frame is left for a later connection.
    bool ok = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0;
    q.finish();
    if (ok && what != Files::WalLost) {
        // The file readers look at is gone or another one: a whole copy.
        ok = q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(where);
        ok = ok && q.exec();
    }
    if (!ok) {
        qCWarning(lcRecord).noquote() << "cannot recover the record" << path << ":" << q.lastError().text();
        return false;
    }
    q.finish();
    q = QSqlQuery();
    // The -wal and -shm at the names now may be another connection's.
    keepWalOnClose(db);
    db = QSqlDatabase();
    closeDatabase();
    // Parsing a plain path gives an SQLite target, so later ticks and file checks use the
    // recovered file.
    if (where != path) {
        if (const std::optional<RecordTarget> t = RecordTarget::parse(where))
            target = *t;
    }
    QString error;
    // openDatabase notes the new files' ids and imports any spill file again.
    if (!openDatabase(&error)) {
        qCWarning(lcRecord).noquote() << "cannot open the recovered record" << where << ":" << error;
        return false;
    }
    qCWarning(lcRecord).noquote() << "the record" << where << "was recovered; nothing was lost";
    switchOn();
    return true;
}

void RecordWorker::closeDatabase()
{
    // The statements are released before their connection is removed.
    st.reset();
    // The contains check makes closing twice harmless.
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    opened = false;
}

void RecordWorker::switchOff(const QString &reason, bool atOpen)
{
    // offAtOpen is updated even when recording is already off, so tick knows whether the latest
    // failure happened at open.
    offAtOpen = atOpen;
    // Only the first switch off is reported; repeated failures stay quiet until recording is back
    // on.
    if (state == State::Off)
        return;
    state = State::Off;
    // The message names the database: a path, or host and database (never a password).
    const QString text = tr("%1: %2").arg(target.describe(), reason);
    qCWarning(lcRecord).noquote() << "recording is off:" << text;
    emit recordingOff(text);
}

void RecordWorker::switchOn()
{
    offAtOpen = false;
    // Likewise, recordingOn is emitted only on a change of state.
    if (state == State::On)
        return;
    state = State::On;
    emit recordingOn();
}

bool RecordWorker::exec(QSqlQuery &q, QString *error)
{
    // error must not be null; it receives the driver's text.
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

qint64 RecordWorker::insertReturningId(QSqlQuery &q, QString *error)
{
    // Database ids are positive, so 0 stands for failure.
    if (!exec(q, error))
        return 0;
    if (!q.next()) {
        *error = q.lastError().text();
        return 0;
    }
    const qint64 id = q.value(0).toLongLong();
    // finish frees the result, so the same statement can run again in the batch.
    q.finish();
    return id;
}

bool RecordWorker::endStage(qint64 at, QString *error)
{
    // An id of 0 means no stage is open, and a stage number of -1 means none is known.
    if (cursor.stageId <= 0)
        return true;
    QSqlQuery &q = st->endStage;
    q.addBindValue(at);
    q.addBindValue(cursor.stageId);
    // The cursor is cleared before exec; if exec fails, the batch rolls back and tick restores the
    // saved cursor.
    cursor.stageId = 0;
    cursor.stageNumber = -1;
    cursor.stageName.clear();
    return exec(q, error);
}

bool RecordWorker::insertAttempt(qint64 entry, int number, qint64 at, QString *error)
{
    QSqlQuery &q = st->insertAttempt;
    q.addBindValue(entry);
    q.addBindValue(number);
    q.addBindValue(at);
    const qint64 id = insertReturningId(q, error);
    if (id <= 0)
        return false;
    // attempts maps an entry id to a pair of the attempt row's id and its number.
    cursor.attempts.insert(entry, {id, number});
    return true;
}

bool RecordWorker::endAttempt(qint64 entry, qint64 at, const QString &outcome, const QString &reason,
                              QString *error)
{
    const auto it = cursor.attempts.find(entry);
    // An entry without an open attempt has nothing to end.
    if (it == cursor.attempts.end() || it->first <= 0)
        return true;
    QSqlQuery &q = st->endAttempt;
    q.addBindValue(at);
    q.addBindValue(outcome);
    q.addBindValue(storable(reason));
    q.addBindValue(it->first);
    it->first = 0;  // ended; the number stays for data checks that come later
    return exec(q, error);
}

bool RecordWorker::apply(const RecordOp &op, QString *error)
{
    switch (op.kind) {
    case RecordOp::RunStarted: {
        QSqlQuery &q = st->insertRun;
        q.addBindValue(op.at);
        q.addBindValue(storable(op.text));
        q.addBindValue(host);
        q.addBindValue(user);
        // The run it resumes is op.id when given, else the current run, else the last one ended.
        // It is stored only when op.number is non-zero or op.id is set. For example, op.number 1
        // with lastRunId 7 stores 7.
        const qint64 previous = op.id > 0 ? op.id : cursor.runId > 0 ? cursor.runId : cursor.lastRunId;
        q.addBindValue(nullableId(op.number || op.id > 0 ? previous : 0));
        q.addBindValue(op.schedule.hash.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                  : QVariant(op.schedule.hash));
        // A negative value stores a NULL time_scale.
        q.addBindValue(op.value >= 0 ? QVariant(op.value) : QVariant(QMetaType(QMetaType::Double)));
        // The Pravix writing the run (for a spilled run, the one that takes it in).
        q.addBindValue(QStringLiteral(PRAVIX_VERSION));
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        // The previous run's entry map is kept so that a data check arriving after its run ended
        // still finds its entry.
        const QHash<int, qint64> lastEntries = cursor.runId > 0 ? cursor.entryAt : cursor.lastEntryAt;
        // Every other part of the cursor starts fresh for the new run.
        cursor = Cursor();
        cursor.runId = id;
        cursor.lastEntryAt = lastEntries;
        QSqlQuery &e = st->insertScheduled;
        // Each schedule entry becomes one run_schedule row, with exec stored as 1 or 0 and its
        // fields as JSON.
        for (const RecordedEntry &entry : op.schedule.entries) {
            QStringList fields = entry.fields;
            for (QString &f : fields)
                f = storable(f);
            e.addBindValue(id);
            e.addBindValue(entry.position);
            e.addBindValue(entry.exec ? 1 : 0);
            e.addBindValue(jsonList(fields));
            if (!exec(e, error))
                return false;
        }
        return true;
    }
    case RecordOp::RunEnded: {
        // Without a run there is nothing to end.
        if (cursor.runId <= 0)
            return true;
        // The stage is read before endStage clears it, so the run can still name where it ended.
        const int endStageNumber = cursor.stageNumber;
        const QString endStageName = cursor.stageName;
        if (!endStage(op.at, error))
            return false;
        if (cursor.entryOpen) {
            // The entry that was running when the run ended shares its outcome.
            QSqlQuery &e = st->endEntry;
            e.addBindValue(op.at);
            e.addBindValue(outcomeText(op.number));
            // The errors collected by EntryError for this entry go into its row.
            QString errorText = cursor.errors.value(cursor.entryId);
            // An interrupted entry says where, so that History and the resume
            // offer can name it.
            if (errorText.isEmpty() && op.number == RecordOutcome::Interrupted && endStageNumber >= 0)
                errorText = QStringLiteral("interrupted at stage \"%1\"").arg(endStageName);
            e.addBindValue(storable(errorText));
            e.addBindValue(cursor.entryId);
            if (!exec(e, error))
                return false;
            if (!endAttempt(cursor.entryId, op.at, outcomeText(op.number), QString(), error))
                return false;
        }
        QSqlQuery &q = st->endRun;
        q.addBindValue(op.at);
        q.addBindValue(outcomeText(op.number));
        // A position of -1 means no entry was reached and is stored as NULL.
        q.addBindValue(cursor.position >= 0 ? QVariant(cursor.position) : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(cursor.entryOpen && endStageNumber >= 0 ? QVariant(endStageNumber)
                                                               : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(cursor.entryOpen && endStageNumber >= 0 ? QVariant(storable(endStageName))
                                                               : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(cursor.runId);
        if (!exec(q, error))
            return false;
        // A beam loss still open is closed at the run's end time.
        if (cursor.beamLossId > 0) {
            QSqlQuery &b = st->endBeamLoss;
            b.addBindValue(op.at);
            b.addBindValue(cursor.beamLossId);
            if (!exec(b, error))
                return false;
        }
        // The last run id and its entry map are kept for a resume or a late data check.
        const qint64 last = cursor.runId;
        const QHash<int, qint64> entries = cursor.entryAt;
        cursor = Cursor();
        cursor.lastRunId = last;
        cursor.lastEntryAt = entries;
        return true;
    }
    case RecordOp::EntryStarted: {
        if (cursor.runId <= 0)
            return true;
        if (!endStage(op.at, error))
            return false;
        // A missing field gives "". Columns holder, sample, element and data_file take fields 0,
        // 1, 5 and 4.
        const auto field = [&op](int i) { return storable(op.fields.value(i)); };
        QSqlQuery &q = st->insertEntry;
        q.addBindValue(cursor.runId);
        q.addBindValue(op.number);
        q.addBindValue(field(0));
        q.addBindValue(field(1));
        q.addBindValue(field(5));
        q.addBindValue(field(4));
        QStringList fields = op.fields;
        for (QString &f : fields)
            f = storable(f);
        q.addBindValue(jsonList(fields));
        q.addBindValue(storable(op.text2));
        q.addBindValue(op.at);
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        // entry_count is raised in the same transaction as the insert, so the two always agree.
        st->countEntry.addBindValue(cursor.runId);
        if (!exec(st->countEntry, error))
            return false;
        // Every new entry starts with attempt number 1.
        if (!insertAttempt(id, 1, op.at, error))
            return false;
        // A later entry at the same position replaces the earlier one in the map.
        cursor.entryAt.insert(op.number, id);
        cursor.entryId = id;
        cursor.position = op.number;
        cursor.entryOpen = true;
        return true;
    }
    case RecordOp::EntryRetaken: {
        // A retake of a position without an entry row is ignored.
        const qint64 entry = cursor.entryAt.value(op.number);
        if (entry <= 0)
            return true;
        if (entry == cursor.entryId && !endStage(op.at, error))
            return false;
        // The new attempt number is one more than the current one; for example, after attempt 2
        // comes attempt 3.
        const int next = cursor.attempts.value(entry).second + 1;
        if (!endAttempt(entry, op.at, outcomeText(RecordOutcome::Retaken), storable(op.text), error))
            return false;
        if (!insertAttempt(entry, next, op.at, error))
            return false;
        QSqlQuery &q = st->setAttempts;
        q.addBindValue(next);
        q.addBindValue(entry);
        return exec(q, error);
    }
    case RecordOp::BeamLost: {
        // Only one beam loss is open at a time, so a BeamLost while one is open is ignored.
        if (cursor.runId <= 0 || cursor.beamLossId > 0)
            return true;
        QSqlQuery &q = st->insertBeamLoss;
        q.addBindValue(cursor.runId);
        q.addBindValue(op.at);
        q.addBindValue(op.value);
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        cursor.beamLossId = id;
        // lastBeamLossId outlives BeamBack, so a later BeamSpoiled can still point at that loss.
        cursor.lastBeamLossId = id;
        return true;
    }
    case RecordOp::BeamBack: {
        if (cursor.beamLossId <= 0)
            return true;
        QSqlQuery &q = st->endBeamLoss;
        q.addBindValue(op.at);
        q.addBindValue(cursor.beamLossId);
        cursor.beamLossId = 0;
        return exec(q, error);
    }
    case RecordOp::BeamSpoiled: {
        const qint64 entry = cursor.entryAt.value(op.number);
        if (entry <= 0 || cursor.lastBeamLossId <= 0)
            return true;
        QSqlQuery &q = st->spoilBeamLoss;
        q.addBindValue(entry);
        // Without a known attempt, number 1 is stored.
        q.addBindValue(qMax(1, cursor.attempts.value(entry).second));
        q.addBindValue(cursor.lastBeamLossId);
        return exec(q, error);
    }
    case RecordOp::MarkAbandoned: {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        return RecordQuery::markAbandoned(db, op.id, QDateTime::fromMSecsSinceEpoch(op.at), error);
    }
    case RecordOp::DataChecked: {
        // A check may come after its run has ended: the last entry's always does.
        qint64 entry = cursor.entryAt.value(op.number);
        if (entry <= 0)
            entry = cursor.lastEntryAt.value(op.number);
        if (entry <= 0)
            return true;
        const DataQualityRecord &d = op.quality;
        // The attempt number comes from op.number2 when it is positive, else from the current
        // attempt, with 1 as the lowest.
        const int attempt = op.number2 > 0 ? op.number2 : qMax(1, cursor.attempts.value(entry).second);
        // The reasons are joined one per line, and the same text goes into both data_quality and
        // entries.
        const QString reasons = storable(d.reasons.join(QLatin1Char('\n')));
        QSqlQuery &q = st->insertQuality;
        q.addBindValue(entry);
        q.addBindValue(attempt);
        q.addBindValue(op.at);
        q.addBindValue(storable(d.file));
        q.addBindValue(nullableNumber(d.e0));
        q.addBindValue(nullableNumber(d.edgeStep));
        q.addBindValue(nullableNumber(d.noise));
        q.addBindValue(nullableCount(d.dropouts));
        q.addBindValue(nullableCount(d.glitches));
        q.addBindValue(storable(d.verdict));
        q.addBindValue(reasons);
        if (!exec(q, error))
            return false;
        QSqlQuery &e = st->setQuality;
        e.addBindValue(storable(d.verdict));
        e.addBindValue(reasons);
        e.addBindValue(storable(d.file));
        e.addBindValue(entry);
        return exec(e, error);
    }
    case RecordOp::StageStarted: {
        const qint64 entry = cursor.entryAt.value(op.number);
        if (entry <= 0)
            return true;
        // The executor names its stage on every tick; one row per change.
        if (entry == cursor.entryId && cursor.stageId > 0 && cursor.stageNumber == op.number2)
            return true;
        if (!endStage(op.at, error))
            return false;
        QSqlQuery &q = st->insertStage;
        q.addBindValue(entry);
        q.addBindValue(op.number2);
        q.addBindValue(storable(op.text));
        q.addBindValue(op.at);
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        // A stage on another entry moves the cursor to that entry and its position.
        cursor.entryId = entry;
        cursor.position = op.number;
        cursor.stageId = id;
        cursor.stageNumber = op.number2;
        cursor.stageName = op.text;
        return true;
    }
    case RecordOp::EntryError:
    case RecordOp::EntryEnded: {
        const qint64 entry = cursor.entryAt.value(op.number);
        if (entry <= 0)
            return true;
        // Errors accumulate per entry, separated by newlines, across EntryError and EntryEnded.
        QString &errors = cursor.errors[entry];
        if (!op.text.isEmpty())
            errors += (errors.isEmpty() ? QString() : QStringLiteral("\n")) + storable(op.text);
        if (op.kind == RecordOp::EntryError) {
            QSqlQuery &q = st->setErrors;
            q.addBindValue(storable(errors));
            q.addBindValue(entry);
            return exec(q, error);
        }
        // Only the current entry closes its stage and clears entryOpen; an older entry just gets
        // its row updated.
        if (entry == cursor.entryId) {
            if (!endStage(op.at, error))
                return false;
            cursor.entryOpen = false;
        }
        QSqlQuery &q = st->endEntry;
        q.addBindValue(op.at);
        q.addBindValue(outcomeText(op.number2));
        q.addBindValue(storable(errors));
        q.addBindValue(entry);
        if (!exec(q, error))
            return false;
        // A failed attempt keeps its reason; a finished one needs none.
        return endAttempt(entry, op.at, outcomeText(op.number2),
                          op.number2 == RecordOutcome::Finished ? QString() : storable(op.text), error);
    }
    case RecordOp::PromptRaised: {
        if (cursor.runId <= 0)
            return true;
        QSqlQuery &q = st->insertPrompt;
        q.addBindValue(cursor.runId);
        q.addBindValue(nullableId(cursor.entryId));
        q.addBindValue(op.number);
        q.addBindValue(storable(op.text));
        q.addBindValue(op.at);
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        // Each open prompt is kept as a pair of its kind and row id; an acknowledgement closes the
        // oldest prompt of that kind.
        cursor.openPrompts.append({op.number, id});
        return true;
    }
    case RecordOp::PromptAcknowledged: {
        // The search runs from the oldest prompt, and only the first match is acknowledged.
        for (int i = 0; i < cursor.openPrompts.size(); ++i) {
            if (cursor.openPrompts.at(i).first != op.number)
                continue;
            QSqlQuery &q = st->ackPrompt;
            q.addBindValue(op.at);
            q.addBindValue(cursor.openPrompts.at(i).second);
            cursor.openPrompts.removeAt(i);
            return exec(q, error);
        }
        return true;
    }
    case RecordOp::CommandSent:
    case RecordOp::EventReceived: {
        // Wire lines outside a run are not recorded.
        if (cursor.runId <= 0)
            return true;
        QSqlQuery &q = st->insertLine;
        q.addBindValue(cursor.runId);
        q.addBindValue(nullableId(cursor.entryId));
        q.addBindValue(op.at);
        // The direction is "command" or "event"; tick writes "lost" for the gap marker.
        q.addBindValue(op.kind == RecordOp::CommandSent ? QStringLiteral("command") : QStringLiteral("event"));
        q.addBindValue(storable(op.text));
        return exec(q, error);
    }
    }
    // A kind not handled above changes nothing and does not fail the batch.
    return true;
}
