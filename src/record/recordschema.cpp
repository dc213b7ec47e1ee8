/*
 * Creates and upgrades the run record's tables on a SQLite or PostgreSQL connection. migrate reads
 * the highest applied version through version, which first asks hasVersionTable whether
 * schema_version exists at all. It refuses databases of a newer version, and databases at version
 * 0 that already hold other tables. It then applies each later entry of migrations in array order,
 * one transaction per version. Inside that transaction spelled rewrites %ID% for the driver, and
 * the row recording the version goes into schema_version before commit, so a version is either
 * fully applied and recorded or not at all.
 */
#include "recordschema.h"

#include "recorddebug.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// %ID% is the one thing the two databases spell differently: an
// auto-numbered 64-bit key.
const char *const version1[] = {
    "CREATE TABLE runs ("
    " id %ID%,"
    " started_at BIGINT NOT NULL,"
    " ended_at BIGINT,"
    " outcome TEXT,"
    " schedule_file TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " user_name TEXT NOT NULL,"
    " resumed_from BIGINT REFERENCES runs(id),"
    " entry_count INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX runs_started ON runs (started_at)",
    "CREATE TABLE entries ("
    " id %ID%,"
    " run_id BIGINT NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " holder TEXT NOT NULL,"
    " sample TEXT NOT NULL,"
    " element TEXT NOT NULL,"
    " data_file TEXT NOT NULL,"
    " field_list TEXT NOT NULL,"
    " similarity_key TEXT NOT NULL,"
    " started_at BIGINT NOT NULL,"
    " ended_at BIGINT,"
    " outcome TEXT,"
    " error_text TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX entries_run ON entries (run_id)",
    "CREATE INDEX entries_element ON entries (element, run_id)",
    "CREATE INDEX entries_sample ON entries (sample, run_id)",
    "CREATE INDEX entries_holder ON entries (holder, run_id)",
    "CREATE INDEX entries_similar ON entries (similarity_key, ended_at)",
    "CREATE TABLE stages ("
    " id %ID%,"
    " entry_id BIGINT NOT NULL REFERENCES entries(id),"
    " stage INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " started_at BIGINT NOT NULL,"
    " ended_at BIGINT)",
    "CREATE INDEX stages_entry ON stages (entry_id)",
    "CREATE TABLE prompts ("
    " id %ID%,"
    " run_id BIGINT NOT NULL REFERENCES runs(id),"
    " entry_id BIGINT REFERENCES entries(id),"
    " kind INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " raised_at BIGINT NOT NULL,"
    " acknowledged_at BIGINT)",
    "CREATE INDEX prompts_run ON prompts (run_id)",
    "CREATE INDEX prompts_entry ON prompts (entry_id)",
    "CREATE TABLE transcript ("
    " id %ID%,"
    " run_id BIGINT NOT NULL REFERENCES runs(id),"
    " entry_id BIGINT REFERENCES entries(id),"
    " at BIGINT NOT NULL,"
    " direction TEXT NOT NULL,"
    " line TEXT NOT NULL)",
    "CREATE INDEX transcript_run ON transcript (run_id)",
    "CREATE INDEX transcript_entry ON transcript (entry_id)",
};

// Resume after the program's own end, attempts, beam losses and the data
// check of every attempt; the time scale of simulated runs.
const char *const version2[] = {
    "ALTER TABLE runs ADD COLUMN schedule_hash TEXT",
    "ALTER TABLE runs ADD COLUMN time_scale DOUBLE PRECISION",
    "ALTER TABLE runs ADD COLUMN end_position INTEGER",
    "ALTER TABLE runs ADD COLUMN end_stage INTEGER",
    "ALTER TABLE runs ADD COLUMN end_stage_name TEXT",
    "ALTER TABLE entries ADD COLUMN attempts INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE entries ADD COLUMN data_verdict TEXT",
    "ALTER TABLE entries ADD COLUMN data_reasons TEXT",
    "ALTER TABLE entries ADD COLUMN data_file_path TEXT",
    "CREATE TABLE run_schedule ("
    " id %ID%,"
    " run_id BIGINT NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " exec_tick INTEGER NOT NULL,"
    " field_list TEXT NOT NULL)",
    "CREATE INDEX run_schedule_run ON run_schedule (run_id, position)",
    "CREATE TABLE attempts ("
    " id %ID%,"
    " entry_id BIGINT NOT NULL REFERENCES entries(id),"
    " attempt INTEGER NOT NULL,"
    " started_at BIGINT NOT NULL,"
    " ended_at BIGINT,"
    " outcome TEXT,"
    " reason TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX attempts_entry ON attempts (entry_id)",
    "CREATE TABLE beam_losses ("
    " id %ID%,"
    " run_id BIGINT NOT NULL REFERENCES runs(id),"
    " started_at BIGINT NOT NULL,"
    " ended_at BIGINT,"
    " current_ma DOUBLE PRECISION,"
    " entry_id BIGINT REFERENCES entries(id),"
    " attempt INTEGER)",
    "CREATE INDEX beam_losses_run ON beam_losses (run_id)",
    "CREATE TABLE data_quality ("
    " id %ID%,"
    " entry_id BIGINT NOT NULL REFERENCES entries(id),"
    " attempt INTEGER NOT NULL,"
    " checked_at BIGINT NOT NULL,"
    " file TEXT NOT NULL,"
    " e0 DOUBLE PRECISION,"
    " edge_step DOUBLE PRECISION,"
    " noise DOUBLE PRECISION,"
    " dropouts INTEGER,"
    " glitches INTEGER,"
    " verdict TEXT NOT NULL,"
    " reasons TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX data_quality_entry ON data_quality (entry_id)",
};

// The version of the Pravix that wrote each run; older runs have none.
const char *const version3[] = {
    "ALTER TABLE runs ADD COLUMN pravix_version TEXT",
};

// One numbered step; begin and end bound one of the statement arrays above, so migrate can walk
// any array without knowing its length.
struct Migration {
    int version;
    const char *const *begin;
    const char *const *end;
};

// Keep these in ascending version order: migrate applies them in array order and skips those at or
// below the version found, so out of order the ALTERs of version 2 would run before the tables of
// version 1 exist.
const Migration migrations[] = {
    {1, std::begin(version1), std::end(version1)},
    {2, std::begin(version2), std::end(version2)},
    {3, std::begin(version3), std::end(version3)},
};

// Any driver other than QPSQL gets the SQLite spellings.
bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// For example " id %ID%," becomes " id INTEGER PRIMARY KEY," on SQLite, where such a column is
// numbered automatically, and an identity column on PostgreSQL.
QString spelled(const char *sql, const QSqlDatabase &db)
{
    QString s = QString::fromLatin1(sql);
    s.replace(QLatin1String("%ID%"), isPostgres(db)
                  ? QLatin1String("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                  : QLatin1String("INTEGER PRIMARY KEY"));
    return s;
}

// Returns false both when the table is absent and when the query fails; only a set error tells the
// two apart, which version relies on.
bool hasVersionTable(const QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    const bool ok = isPostgres(db)
        ? q.exec(QStringLiteral("SELECT 1 FROM information_schema.tables "
                                "WHERE table_schema = current_schema() AND table_name = 'schema_version'"))
        : q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"));
    if (!ok) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // Any row at all means the table exists.
    return q.next();
}

} // namespace

namespace RecordSchema {

// Lists the tables of the current schema; on SQLite the escaped underscore makes the LIKE skip
// only names beginning with "sqlite_", the engine's own tables.
bool hasForeignTables(const QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    const bool ok = isPostgres(db)
        ? q.exec(QStringLiteral("SELECT table_name FROM information_schema.tables"
                                " WHERE table_schema = current_schema()"))
        : q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                                " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
    if (!ok) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    bool anyTable = false;
    // Examples: {runs, schema_version} gives false, {orders} gives true, no tables gives false, so
    // an empty database is one this program may fill.
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("schema_version"))
            return false;
        anyTable = true;
    }
    return anyTable;
}

int version(const QSqlDatabase &db, QString *error)
{
    QString why;
    const bool present = hasVersionTable(db, &why);
    // The false from hasVersionTable is ambiguous, so a failure is recognised only by the message
    // left in why.
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return -1;
    }
    if (!present)
        return 0;
    QSqlQuery q(db);
    // MAX over an empty schema_version still yields one row, holding NULL, which the return below
    // reads as 0.
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next()) {
        if (error)
            *error = q.lastError().text();
        return -1;
    }
    return q.value(0).isNull() ? 0 : q.value(0).toInt();
}

Result migrate(QSqlDatabase &db, int *found, QString *error)
{
    const int have = version(db, error);
    // found receives -1 when the version cannot be read, and the newer version when Newer is
    // returned.
    if (found)
        *found = have;
    if (have < 0)
        return Result::Failed;
    if (have > currentVersion)
        return Result::Newer;
    // Foreign tables are checked only at version 0: a database that has schema_version is treated
    // as this program's whatever else it holds.
    if (have == 0) {
        QString why;
        if (hasForeignTables(db, &why))
            return Result::Foreign;
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return Result::Failed;
        }
    }
    if (have == currentVersion)
        return Result::Ready;

    // Example: found version 1 runs steps 2 and 3, each committed on its own; a failure in step 3
    // leaves the database at version 2, and the next call starts from there.
    for (const Migration &m : migrations) {
        if (m.version <= have)
            continue;
        if (!db.transaction()) {
            if (error)
                *error = db.lastError().text();
            return Result::Failed;
        }
        QSqlQuery q(db);
        QStringList statements;
        // schema_version is created inside version 1's transaction, so a failed first step leaves
        // no version table behind and the database still reads as version 0.
        if (m.version == 1)
            statements << QStringLiteral("CREATE TABLE schema_version ("
                                         " version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        for (auto s = m.begin; s != m.end; ++s)
            statements << spelled(*s, db);
        bool ok = true;
        for (const QString &sql : std::as_const(statements)) {
            if (!q.exec(sql)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            // q is reused for the insert, so on failure its lastError describes whichever
            // statement stopped the step.
            q.prepare(QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)"));
            q.addBindValue(m.version);
            q.addBindValue(QDateTime::currentMSecsSinceEpoch());
            ok = q.exec();
        }
        // With every statement run, a failure here is the commit's, so the message comes from the
        // connection; otherwise it comes from the query. The rollback runs in both cases.
        if (!ok || !db.commit()) {
            if (error)
                *error = ok ? db.lastError().text() : q.lastError().text();
            db.rollback();
            return Result::Failed;
        }
        qCInfo(lcRecord) << "record schema migrated to version" << m.version;
    }
    return Result::Ready;
}

} // namespace RecordSchema
