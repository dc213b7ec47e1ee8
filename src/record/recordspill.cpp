/*
 * Keeps batches of record operations in a separate SQLite file, together with the cursor they were
 * to be applied from, and later reads and deletes them. Each call opens a connection of its own
 * through SpillConnection, which creates the two tables on open. write stores one spill_batches
 * row plus one spill_ops row per operation in a single transaction. read returns batches in id
 * order with their operations in seq order, and remove deletes chosen batches and the file once
 * none are left. Operations and cursors are kept as compact JSON through the paired toJson/opOf
 * and toJson/cursorOf functions, which must use the same keys.
 */
#include "recordspill.h"

#include "sqlitelocks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {

// QSqlDatabase connection names are process-wide, so each SpillConnection takes a fresh number;
// the counter is atomic because calls come from any thread.
QAtomicInteger<quint32> spillCounter;

// JSON has no NaN or infinity, so non-finite values are written as null; numberOf turns null back
// into NaN, so an infinity also returns as NaN.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

double numberOf(const QJsonValue &v)
{
    return v.isDouble() ? v.toDouble() : std::nan("");
}

QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

QStringList stringsOf(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out << s.toString();
    return out;
}

// The common fields are always written; the schedule only for RunStarted and the quality record
// only for DataChecked. opOf reads each of them whenever its key is present.
QJsonObject toJson(const RecordOp &op)
{
    // at and id go out as decimal strings because JSON numbers are doubles, which hold integers
    // exactly only up to 2^53; a qint64 beyond that would come back rounded.
    QJsonObject o{{QStringLiteral("k"), int(op.kind)},
                  {QStringLiteral("at"), QString::number(op.at)},
                  {QStringLiteral("n"), op.number},
                  {QStringLiteral("n2"), op.number2},
                  {QStringLiteral("t"), op.text},
                  {QStringLiteral("t2"), op.text2},
                  {QStringLiteral("f"), strings(op.fields)},
                  {QStringLiteral("v"), op.value},
                  {QStringLiteral("id"), QString::number(op.id)}};
    if (op.kind == RecordOp::RunStarted) {
        QJsonArray entries;
        for (const RecordedEntry &e : op.schedule.entries)
            entries.append(QJsonObject{{QStringLiteral("p"), e.position},
                                       {QStringLiteral("x"), e.exec},
                                       {QStringLiteral("f"), strings(e.fields)}});
        o.insert(QStringLiteral("sf"), op.schedule.file);
        o.insert(QStringLiteral("sh"), op.schedule.hash);
        o.insert(QStringLiteral("se"), entries);
    }
    if (op.kind == RecordOp::DataChecked) {
        const DataQualityRecord &d = op.quality;
        o.insert(QStringLiteral("q"), QJsonObject{{QStringLiteral("file"), d.file},
                                                  {QStringLiteral("e0"), number(d.e0)},
                                                  {QStringLiteral("step"), number(d.edgeStep)},
                                                  {QStringLiteral("noise"), number(d.noise)},
                                                  {QStringLiteral("dropouts"), d.dropouts},
                                                  {QStringLiteral("glitches"), d.glitches},
                                                  {QStringLiteral("verdict"), d.verdict},
                                                  {QStringLiteral("reasons"), strings(d.reasons)}});
    }
    return o;
}

RecordOp opOf(const QJsonObject &o)
{
    RecordOp op;
    // The kind is stored as its integer value, so a stored batch reads back as the same kind only
    // while the enumerators of RecordOp::Kind keep their values.
    op.kind = RecordOp::Kind(o.value(QStringLiteral("k")).toInt());
    op.at = o.value(QStringLiteral("at")).toString().toLongLong();
    op.number = o.value(QStringLiteral("n")).toInt();
    op.number2 = o.value(QStringLiteral("n2")).toInt();
    op.text = o.value(QStringLiteral("t")).toString();
    op.text2 = o.value(QStringLiteral("t2")).toString();
    op.fields = stringsOf(o.value(QStringLiteral("f")));
    // A missing value reads as -1.
    op.value = o.value(QStringLiteral("v")).toDouble(-1);
    op.id = o.value(QStringLiteral("id")).toString().toLongLong();
    op.schedule.file = o.value(QStringLiteral("sf")).toString();
    op.schedule.hash = o.value(QStringLiteral("sh")).toString();
    // A missing "se" is an empty array, leaving the schedule empty; an entry's missing parts read
    // as 0, false and an empty list.
    for (const QJsonValue &v : o.value(QStringLiteral("se")).toArray()) {
        const QJsonObject e = v.toObject();
        op.schedule.entries.append({e.value(QStringLiteral("p")).toInt(), e.value(QStringLiteral("x")).toBool(),
                                    stringsOf(e.value(QStringLiteral("f")))});
    }
    const QJsonObject q = o.value(QStringLiteral("q")).toObject();
    // Without "q" the op keeps a default DataQualityRecord.
    if (!q.isEmpty()) {
        DataQualityRecord &d = op.quality;
        d.file = q.value(QStringLiteral("file")).toString();
        d.e0 = numberOf(q.value(QStringLiteral("e0")));
        d.edgeStep = numberOf(q.value(QStringLiteral("step")));
        d.noise = numberOf(q.value(QStringLiteral("noise")));
        // Missing counts read as -1.
        d.dropouts = q.value(QStringLiteral("dropouts")).toInt(-1);
        d.glitches = q.value(QStringLiteral("glitches")).toInt(-1);
        d.verdict = q.value(QStringLiteral("verdict")).toString();
        d.reasons = stringsOf(q.value(QStringLiteral("reasons")));
    }
    return op;
}

// Each pair is written as [key, value], both as decimal strings so 64-bit ids survive JSON. QHash
// iteration order is unspecified, but positionMapOf rebuilds by key, so the order in the array
// does not matter.
template <typename K>
QJsonArray idMap(const QHash<K, qint64> &map)
{
    QJsonArray a;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        a.append(QJsonArray{QString::number(it.key()), QString::number(it.value())});
    return a;
}

// A missing or malformed pair parses to key 0 and value 0.
QHash<int, qint64> positionMapOf(const QJsonValue &v)
{
    QHash<int, qint64> map;
    for (const QJsonValue &p : v.toArray())
        map.insert(p.toArray().at(0).toString().toInt(), p.toArray().at(1).toString().toLongLong());
    return map;
}

// errors and attempts are keyed by 64-bit ids written as strings; a prompt's first part stays a
// JSON number and its second a string, matching how cursorOf reads them back.
QJsonObject toJson(const RecordCursor &c)
{
    QJsonArray errors;
    for (auto it = c.errors.cbegin(); it != c.errors.cend(); ++it)
        errors.append(QJsonArray{QString::number(it.key()), it.value()});
    QJsonArray prompts;
    for (const auto &p : c.openPrompts)
        prompts.append(QJsonArray{p.first, QString::number(p.second)});
    QJsonArray attempts;
    for (auto it = c.attempts.cbegin(); it != c.attempts.cend(); ++it)
        attempts.append(QJsonArray{QString::number(it.key()), QString::number(it->first), it->second});
    const auto id = [](qint64 v) { return QString::number(v); };
    return QJsonObject{{QStringLiteral("run"), id(c.runId)},
                       {QStringLiteral("lastRun"), id(c.lastRunId)},
                       {QStringLiteral("entry"), id(c.entryId)},
                       {QStringLiteral("position"), c.position},
                       {QStringLiteral("open"), c.entryOpen},
                       {QStringLiteral("stage"), id(c.stageId)},
                       {QStringLiteral("stageNumber"), c.stageNumber},
                       {QStringLiteral("stageName"), c.stageName},
                       {QStringLiteral("entryAt"), idMap(c.entryAt)},
                       {QStringLiteral("lastEntryAt"), idMap(c.lastEntryAt)},
                       {QStringLiteral("errors"), errors},
                       {QStringLiteral("prompts"), prompts},
                       {QStringLiteral("attempts"), attempts},
                       {QStringLiteral("beamLoss"), id(c.beamLossId)},
                       {QStringLiteral("lastBeamLoss"), id(c.lastBeamLossId)}};
}

// Missing ids read as 0, and a missing position or stageNumber as -1.
RecordCursor cursorOf(const QJsonObject &o)
{
    const auto id = [&o](const char *key) { return o.value(QLatin1String(key)).toString().toLongLong(); };
    RecordCursor c;
    c.runId = id("run");
    c.lastRunId = id("lastRun");
    c.entryId = id("entry");
    c.position = o.value(QStringLiteral("position")).toInt(-1);
    c.entryOpen = o.value(QStringLiteral("open")).toBool();
    c.stageId = id("stage");
    c.stageNumber = o.value(QStringLiteral("stageNumber")).toInt(-1);
    c.stageName = o.value(QStringLiteral("stageName")).toString();
    c.entryAt = positionMapOf(o.value(QStringLiteral("entryAt")));
    c.lastEntryAt = positionMapOf(o.value(QStringLiteral("lastEntryAt")));
    for (const QJsonValue &e : o.value(QStringLiteral("errors")).toArray())
        c.errors.insert(e.toArray().at(0).toString().toLongLong(), e.toArray().at(1).toString());
    for (const QJsonValue &p : o.value(QStringLiteral("prompts")).toArray())
        c.openPrompts.append({p.toArray().at(0).toInt(), p.toArray().at(1).toString().toLongLong()});
    for (const QJsonValue &a : o.value(QStringLiteral("attempts")).toArray())
        c.attempts.insert(a.toArray().at(0).toString().toLongLong(),
                          {a.toArray().at(1).toString().toLongLong(), a.toArray().at(2).toInt()});
    c.beamLossId = id("beamLoss");
    c.lastBeamLossId = id("lastBeamLoss");
    return c;
}

// A connection of its own for the duration of one call, on any thread.
class SpillConnection
{
public:
    // With create false and no file on disk, the constructor returns with ok false and error
    // empty, and opens no database.
    SpillConnection(const QString &path, bool create)
        : name(QStringLiteral("pravix.record.spill.%1").arg(++spillCounter))
    {
        if (!create && !QFileInfo(path).isFile())
            return;
        if (create)
            QDir().mkpath(QFileInfo(path).absolutePath());
        installSqliteLocks();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Another connection holding a lock on the same file is waited for up to 1000 ms before a
        // statement fails as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (!db.open()) {
            error = db.lastError().text();
            return;
        }
        QSqlQuery q(db);
        // IF NOT EXISTS lets every open run these statements again on a file that already has
        // them.
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spill_batches (id INTEGER PRIMARY KEY,"
                                   " written_at BIGINT NOT NULL, target TEXT NOT NULL, cursor TEXT NOT NULL)"))
            || !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spill_ops (batch_id INTEGER NOT NULL,"
                                      " seq INTEGER NOT NULL, op TEXT NOT NULL)")))
            error = q.lastError().text();
        else
            ok = true;
    }
    // The connection is closed and this object's handle released before removeDatabase, which
    // expects no handle still in use. Queries in the callers are declared after the
    // SpillConnection, so they are destroyed before this runs.
    ~SpillConnection()
    {
        if (db.isValid())
            db.close();
        db = QSqlDatabase();
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    }
    QString name;
    QSqlDatabase db;
    QString error;
    bool ok = false;
};

} // namespace

namespace RecordSpill {

// error is written without a null check, so callers must pass one.
bool write(const QString &path, const QString &target, const RecordCursor &cursor, const QList<RecordOp> &ops,
           QString *error)
{
    SpillConnection c(path, true);
    if (!c.ok) {
        *error = c.error;
        return false;
    }
    if (!c.db.transaction()) {
        *error = c.db.lastError().text();
        return false;
    }
    QSqlQuery q(c.db);
    q.prepare(QStringLiteral("INSERT INTO spill_batches (written_at, target, cursor) VALUES (?, ?, ?)"));
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.addBindValue(target);
    q.addBindValue(QString::fromUtf8(QJsonDocument(toJson(cursor)).toJson(QJsonDocument::Compact)));
    bool ok = q.exec();
    // The new batch's id links each spill_ops row to it.
    const qint64 batch = q.lastInsertId().toLongLong();
    QSqlQuery o(c.db);
    ok = ok && o.prepare(QStringLiteral("INSERT INTO spill_ops (batch_id, seq, op) VALUES (?, ?, ?)"));
    // seq keeps the order of ops, which read restores with ORDER BY seq.
    for (int i = 0; ok && i < ops.size(); ++i) {
        o.addBindValue(batch);
        o.addBindValue(i);
        o.addBindValue(QString::fromUtf8(QJsonDocument(toJson(ops.at(i))).toJson(QJsonDocument::Compact)));
        ok = o.exec();
    }
    // The message comes from the first query that has one, ops before batch; if neither has one,
    // the failure was the commit's and comes from the connection.
    if (!ok || !c.db.commit()) {
        *error = !o.lastError().text().isEmpty() ? o.lastError().text()
            : !q.lastError().text().isEmpty()    ? q.lastError().text()
                                                 : c.db.lastError().text();
        c.db.rollback();
        return false;
    }
    return true;
}

// An empty target returns batches of every target; a missing file returns no batches and leaves
// error unset.
QList<Batch> read(const QString &path, QString *error, const QString &target)
{
    QList<Batch> batches;
    SpillConnection c(path, false);
    if (!c.ok) {
        if (error)
            *error = c.error;
        return batches;
    }
    QSqlQuery q(c.db);
    if (!q.exec(QStringLiteral("SELECT id, target, cursor FROM spill_batches ORDER BY id"))) {
        if (error)
            *error = q.lastError().text();
        return batches;
    }
    while (q.next()) {
        Batch b;
        b.id = q.value(0).toLongLong();
        b.target = q.value(1).toString();
        if (!target.isEmpty() && b.target != target)
            continue;
        // Text that is not valid JSON yields an empty object and so a cursor of defaults.
        b.cursor = cursorOf(QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object());
        batches << b;
    }
    // All batch rows are read before any operations, and one prepared query is executed again for
    // each batch.
    QSqlQuery o(c.db);
    o.prepare(QStringLiteral("SELECT op FROM spill_ops WHERE batch_id = ? ORDER BY seq"));
    for (Batch &b : batches) {
        o.addBindValue(b.id);
        if (!o.exec()) {
            if (error)
                *error = o.lastError().text();
            // Any failure discards everything read so far, returning an empty list.
            return {};
        }
        while (o.next())
            b.ops << opOf(QJsonDocument::fromJson(o.value(0).toString().toUtf8()).object());
    }
    return batches;
}

// For each id its ops are deleted before its batch row; an id that matches nothing deletes nothing
// and still counts as success.
bool remove(const QString &path, const QList<qint64> &ids, QString *error)
{
    bool empty = false;
    {
        SpillConnection c(path, false);
        if (!c.ok) {
            *error = c.error;
            return false;
        }
        QSqlQuery q(c.db);
        for (qint64 id : ids) {
            q.prepare(QStringLiteral("DELETE FROM spill_ops WHERE batch_id = ?"));
            q.addBindValue(id);
            bool ok = q.exec();
            q.prepare(QStringLiteral("DELETE FROM spill_batches WHERE id = ?"));
            q.addBindValue(id);
            if (!ok || !q.exec()) {
                *error = q.lastError().text();
                return false;
            }
        }
        // If the count cannot be read, empty stays false and the file is kept.
        empty = q.exec(QStringLiteral("SELECT COUNT(*) FROM spill_batches")) && q.next() && q.value(0).toInt() == 0;
    }
    if (empty)
        QFile::remove(path);
    return true;
}

} // namespace RecordSpill
