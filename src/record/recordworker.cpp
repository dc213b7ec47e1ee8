#include "recordworker.h"

#include "recorddebug.h"
#include "recordschema.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSysInfo>
#include <QTimer>

namespace {

const char *outcomeText(int outcome)
{
    switch (outcome) {
    case 0: return "finished";
    case 1: return "stopped";
    case 3: return "interrupted";
    default: return "error";
    }
}

// PostgreSQL text cannot hold a NUL character, and a line that can never be
// written would hold up every batch after it.
QString storable(const QString &s)
{
    // Texts go into NOT NULL columns: an empty text is '', never NULL.
    if (s.isNull())
        return QStringLiteral("");
    if (!s.contains(QChar(0)))
        return s;
    QString t = s;
    t.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return t;
}

QVariant nullableId(qint64 id)
{
    return id > 0 ? QVariant(id) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

// The statements of a batch, prepared once per connection.
struct RecordWorker::Statements {
    explicit Statements(const QSqlDatabase &db)
        : insertRun(db), endRun(db), insertEntry(db), countEntry(db), endEntry(db),
          setErrors(db), insertStage(db), endStage(db), insertPrompt(db), ackPrompt(db),
          insertLine(db)
    {
    }
    bool prepare(QString *error)
    {
        const std::pair<QSqlQuery *, const char *> all[] = {
            {&insertRun, "INSERT INTO runs (started_at, schedule_file, host, user_name, resumed_from)"
                         " VALUES (?, ?, ?, ?, ?) RETURNING id"},
            {&endRun, "UPDATE runs SET ended_at = ?, outcome = ? WHERE id = ?"},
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
        };
        for (const auto &[q, sql] : all) {
            if (!q->prepare(QString::fromLatin1(sql))) {
                *error = q->lastError().text();
                return false;
            }
        }
        return true;
    }
    QSqlQuery insertRun, endRun, insertEntry, countEntry, endEntry, setErrors, insertStage, endStage,
        insertPrompt, ackPrompt, insertLine;
};

RecordWorker::RecordWorker(std::shared_ptr<RecordQueue> queue, const RecordTarget &target,
                           const QString &connectionName, int batchMs, int retryMs)
    : queue(std::move(queue)), target(target), connectionName(connectionName), batchMs(batchMs),
      retryMs(retryMs)
{
    host = QSysInfo::machineHostName();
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
    tick(true);
}

void RecordWorker::writeNow()
{
    tick(true);
}

void RecordWorker::shutdown()
{
    if (timer)
        timer->stop();
    tick(true);
    closeDatabase();
    // Whoever waits for a flush must not wait for a worker that is gone.
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->attempted = queue->appended;
    queue->progressed.notify_all();
}

void RecordWorker::takeQueued()
{
    QList<RecordOp> ops;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        ops.swap(queue->ops);
        lostLines += queue->droppedLines;
        queue->droppedLines = 0;
    }
    taken += ops.size();
    if (readOnlyRecord)
        return;
    for (RecordOp &op : ops) {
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
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->attempted = taken;
    if (wrote)
        queue->written = taken;
    queue->progressed.notify_all();
}

void RecordWorker::tick(bool force)
{
    takeQueued();
    if (readOnlyRecord) {
        publish(true);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!opened) {
        if (!force && now < nextTry)
            return;
        QString error;
        if (!openDatabase(&error)) {
            nextTry = now + retryMs;
            if (!readOnlyRecord)
                switchOff(error, true);
            publish(readOnlyRecord);
            return;
        }
        if (pending.isEmpty() && (state == State::Unknown || offAtOpen))
            switchOn();
    }
    if (pending.isEmpty() && lostLines == 0) {
        publish(true);
        return;
    }
    if (state == State::Off && !force && now < nextTry)
        return;

    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const Cursor saved = cursor;
    QString error;
    bool ok = db.transaction();
    if (!ok)
        error = db.lastError().text();
    for (int i = 0; ok && i < pending.size(); ++i)
        ok = apply(pending.at(i), &error);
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
    if (!ok) {
        db.rollback();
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
    lostLines = 0;
    pending.clear();
    pendingLines = 0;
    publish(true);
    switchOn();
}

bool RecordWorker::openDatabase(QString *error)
{
    QSqlDatabase db = target.connect(connectionName, false, error);
    if (!db.isValid())
        return false;
    int found = 0;
    switch (RecordSchema::migrate(db, &found, error)) {
    case RecordSchema::Result::Failed:
        db = QSqlDatabase();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    case RecordSchema::Result::Newer: {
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
        state = State::Off;
        return false;
    }
    case RecordSchema::Result::Ready:
        break;
    }
    st = std::make_unique<Statements>(db);
    if (!st->prepare(error)) {
        st.reset();
        db = QSqlDatabase();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    }
    opened = true;
    return true;
}

void RecordWorker::closeDatabase()
{
    st.reset();
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    opened = false;
}

void RecordWorker::switchOff(const QString &reason, bool atOpen)
{
    offAtOpen = atOpen;
    if (state == State::Off)
        return;
    state = State::Off;
    qCWarning(lcRecord).noquote() << "recording is off:" << reason;
    emit recordingOff(reason);
}

void RecordWorker::switchOn()
{
    offAtOpen = false;
    if (state == State::On)
        return;
    state = State::On;
    emit recordingOn();
}

bool RecordWorker::exec(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

qint64 RecordWorker::insertReturningId(QSqlQuery &q, QString *error)
{
    if (!exec(q, error))
        return 0;
    if (!q.next()) {
        *error = q.lastError().text();
        return 0;
    }
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    return id;
}

bool RecordWorker::endStage(qint64 at, QString *error)
{
    if (cursor.stageId <= 0)
        return true;
    QSqlQuery &q = st->endStage;
    q.addBindValue(at);
    q.addBindValue(cursor.stageId);
    cursor.stageId = 0;
    cursor.stageNumber = -1;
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
        const qint64 previous = cursor.runId > 0 ? cursor.runId : cursor.lastRunId;
        q.addBindValue(nullableId(op.number ? previous : 0));
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        cursor = Cursor();
        cursor.runId = id;
        return true;
    }
    case RecordOp::RunEnded: {
        if (cursor.runId <= 0)
            return true;
        if (!endStage(op.at, error))
            return false;
        if (cursor.entryOpen) {
            // The entry that was running when the run ended shares its outcome.
            QSqlQuery &e = st->endEntry;
            e.addBindValue(op.at);
            e.addBindValue(QString::fromLatin1(outcomeText(op.number)));
            e.addBindValue(storable(cursor.errors.value(cursor.entryId)));
            e.addBindValue(cursor.entryId);
            if (!exec(e, error))
                return false;
        }
        QSqlQuery &q = st->endRun;
        q.addBindValue(op.at);
        q.addBindValue(QString::fromLatin1(outcomeText(op.number)));
        q.addBindValue(cursor.runId);
        if (!exec(q, error))
            return false;
        const qint64 last = cursor.runId;
        cursor = Cursor();
        cursor.lastRunId = last;
        return true;
    }
    case RecordOp::EntryStarted: {
        if (cursor.runId <= 0)
            return true;
        if (!endStage(op.at, error))
            return false;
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
        q.addBindValue(QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(fields)).toJson(QJsonDocument::Compact)));
        q.addBindValue(storable(op.text2));
        q.addBindValue(op.at);
        const qint64 id = insertReturningId(q, error);
        if (id <= 0)
            return false;
        st->countEntry.addBindValue(cursor.runId);
        if (!exec(st->countEntry, error))
            return false;
        cursor.entryAt.insert(op.number, id);
        cursor.entryId = id;
        cursor.entryOpen = true;
        return true;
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
        cursor.entryId = entry;
        cursor.stageId = id;
        cursor.stageNumber = op.number2;
        return true;
    }
    case RecordOp::EntryError:
    case RecordOp::EntryEnded: {
        const qint64 entry = cursor.entryAt.value(op.number);
        if (entry <= 0)
            return true;
        QString &errors = cursor.errors[entry];
        if (!op.text.isEmpty())
            errors += (errors.isEmpty() ? QString() : QStringLiteral("\n")) + storable(op.text);
        if (op.kind == RecordOp::EntryError) {
            QSqlQuery &q = st->setErrors;
            q.addBindValue(storable(errors));
            q.addBindValue(entry);
            return exec(q, error);
        }
        if (entry == cursor.entryId) {
            if (!endStage(op.at, error))
                return false;
            cursor.entryOpen = false;
        }
        QSqlQuery &q = st->endEntry;
        q.addBindValue(op.at);
        q.addBindValue(QString::fromLatin1(outcomeText(op.number2)));
        q.addBindValue(storable(errors));
        q.addBindValue(entry);
        return exec(q, error);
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
        cursor.openPrompts.append({op.number, id});
        return true;
    }
    case RecordOp::PromptAcknowledged: {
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
        if (cursor.runId <= 0)
            return true;
        QSqlQuery &q = st->insertLine;
        q.addBindValue(cursor.runId);
        q.addBindValue(nullableId(cursor.entryId));
        q.addBindValue(op.at);
        q.addBindValue(op.kind == RecordOp::CommandSent ? QStringLiteral("command") : QStringLiteral("event"));
        q.addBindValue(storable(op.text));
        return exec(q, error);
    }
    }
    return true;
}
