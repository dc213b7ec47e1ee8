/*
 * Turns a HISTORY_DB value into a target, either an SQLite file or a PostgreSQL address, and opens
 * named Qt SQL connections to it. parse refuses passwords and unsupported options before it runs
 * any other check, so no later message can echo them. describe gives the form used in messages,
 * and the spill file uses it as its key. connect registers a connection under the given name and
 * prepares it as a writer or a reader. On every failure it removes that name again through
 * dropConnection, so the caller can retry with the same name.
 */
#include "recordtarget.h"

#include "recorddebug.h"
#include "recordschema.h"
#include "sqlitelocks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A connection that failed must not stay registered under its name.
void dropConnection(QSqlDatabase &db, const QString &name)
{
    // The handle is closed and then emptied before removeDatabase, because Qt warns about and
    // keeps a connection that is still referenced by a live QSqlDatabase copy.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

std::optional<RecordTarget> RecordTarget::parse(const QString &value, QString *error)
{
    // fail stores the reason when the caller gave an error pointer and returns an empty optional,
    // so each refusal below is a single return.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::optional<RecordTarget>();
    };
    // A value that is empty or only whitespace means the default file in the data folder.
    const QString text = value.trimmed();
    RecordTarget t;
    if (text.isEmpty()) {
        t.filePath = defaultPath();
        return t;
    }
    // Only text that starts with a scheme followed by "://" is read as an address; anything else
    // is a file path.
    static const QRegularExpression urlLike(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch m = urlLike.match(text);
    if (!m.hasMatch()) {
        // A relative path is resolved against the current working directory at parse time.
        t.filePath = QFileInfo(text).absoluteFilePath();
        return t;
    }
    // The scheme is compared without case, and both the postgresql and postgres spellings are
    // accepted.
    const QString scheme = m.captured(1).toLower();
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        return fail(tr("HISTORY_DB: unknown kind of database \"%1\"; use a file path or "
                       "postgresql://user@host:port/database").arg(scheme));

    // Look for a password before anything else, so no message below can echo one.
    const int at = text.indexOf(QLatin1Char('@'), m.capturedLength());
    const int slash = text.indexOf(QLatin1Char('/'), m.capturedLength());
    if (at >= 0 && (slash < 0 || at < slash)
        && text.mid(m.capturedLength(), at - m.capturedLength()).contains(QLatin1Char(':')))
        return fail(tr("HISTORY_DB must not hold a password: it is refused. Give the password in "
                       "the environment (PGPASSWORD) or in the .pgpass file."));

    // StrictMode makes QUrl reject malformed text instead of correcting it, and an address without
    // a host is refused too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(tr("HISTORY_DB: cannot read the PostgreSQL address; write it as "
                       "postgresql://user@host:port/database"));
    t.dbKind = PostgreSQL;
    t.hostName = url.host();
    // Without a port in the address, 5432 is used.
    t.portNumber = url.port(5432);
    t.user = url.userName();
    QString db = url.path();
    // The path "/history" gives the database "history"; an empty path or one with a further '/' is
    // refused.
    if (db.startsWith(QLatin1Char('/')))
        db.remove(0, 1);
    if (db.isEmpty() || db.contains(QLatin1Char('/')))
        return fail(tr("HISTORY_DB: the PostgreSQL address names no database; write it as "
                       "postgresql://user@host:port/database"));
    t.databaseName = db;

    // The default connect_timeout sits first in the list, so that a connect_timeout given in the
    // address can take its place.
    QStringList opts = {QStringLiteral("connect_timeout=5"), QStringLiteral("application_name=pravix")};
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        const QString key = item.first.toLower();
        if (key == QLatin1String("password"))
            return fail(tr("HISTORY_DB must not hold a password: it is refused. Give the password in "
                           "the environment (PGPASSWORD) or in the .pgpass file."));
        // Option values are limited to letters, digits, '_', '.' and '-', so a value can never
        // carry ';' or '=' into the joined options string.
        static const QRegularExpression plainValue(QStringLiteral("^[A-Za-z0-9_.-]+$"));
        if ((key != QLatin1String("sslmode") && key != QLatin1String("connect_timeout"))
            || !plainValue.match(item.second).hasMatch())
            return fail(tr("HISTORY_DB: the option \"%1\" is not supported; only sslmode and "
                           "connect_timeout are").arg(item.first));
        if (key == QLatin1String("connect_timeout"))
            opts.removeFirst();
        opts << key + QLatin1Char('=') + item.second;
    }
    // The options are joined with ';', in the form the QPSQL driver takes as connect options.
    t.options = opts.join(QLatin1Char(';'));
    return t;
}

QString RecordTarget::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/history.sqlite");
}

QString RecordTarget::defaultSpillPath()
{
    // The spill file always sits beside the default history, even when the target is another file
    // or a server.
    return QFileInfo(defaultPath()).absolutePath() + QStringLiteral("/history-spill.sqlite");
}

QString RecordTarget::describe() const
{
    if (dbKind == SQLite)
        return filePath;
    QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(who, hostName).arg(portNumber).arg(databaseName);
}

QSqlDatabase RecordTarget::connect(const QString &connectionName, bool readOnly, QString *error) const
{
    auto fail = [&](QSqlDatabase &db, const QString &why) {
        if (error)
            *error = why;
        dropConnection(db, connectionName);
        return QSqlDatabase();
    };
    if (dbKind == SQLite) {
        installSqliteLocks();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        // isValid is false when the Qt SQLite plugin cannot be loaded.
        if (!db.isValid())
            return fail(db, tr("the SQLite driver is not installed"));
        // Only a regular file: opening a FIFO or a device would wait or read anything.
        const QFileInfo info(filePath);
        if (info.exists() && !info.isFile())
            return fail(db, tr("%1 is not a regular file").arg(filePath));
        // Only a writer creates the folder; a reader's open of a missing file fails instead.
        if (!readOnly) {
            const QString dir = QFileInfo(filePath).absolutePath();
            if (!QDir().mkpath(dir))
                return fail(db, tr("cannot create the folder %1").arg(dir));
        }
        db.setDatabaseName(filePath);
        // A writer waits a little for a lock; a reader never writes and must
        // not make the window wait.
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=200")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open())
            return fail(db, db.lastError().text());
        QSqlQuery q(db);
        if (!readOnly) {
            // Another program's database is refused before anything in it
            // changes, its journal mode included.
            QString why;
            // hasForeignTables returns true for a foreign schema. A false result with a non-empty
            // why means the check itself failed.
            if (RecordSchema::hasForeignTables(db, &why))
                return fail(db, tr("not a Pravix history: it holds tables of another program, "
                                   "and nothing is written to it"));
            if (!why.isEmpty())
                return fail(db, why);
            // WAL keeps the file whole when the program is killed; with
            // synchronous NORMAL a commit is a write to the WAL, no fsync.
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
                return fail(db, q.lastError().text());
            if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                return fail(db, tr("cannot switch %1 to write-ahead logging").arg(filePath));
            q.finish();
            if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
                return fail(db, q.lastError().text());
        } else if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next()) {
            // Opening is lazy in SQLite; this makes a file that is no database show now.
            return fail(db, q.lastError().text());
        }
        return db;
    }

    // PostgreSQL: the host, port, database, user and libpq options come from parse. The password
    // comes from the environment or .pgpass.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    if (!db.isValid())
        return fail(db, tr("the PostgreSQL driver is not installed"));
    db.setHostName(hostName);
    db.setPort(portNumber);
    db.setDatabaseName(databaseName);
    db.setUserName(user);
    db.setConnectOptions(options);
    if (!db.open())
        return fail(db, db.lastError().text().trimmed());
    QSqlQuery q(db);
    // A frozen server must not hold a statement, and so the program's end, for long.
    if (!q.exec(QStringLiteral("SET statement_timeout = %1").arg(readOnly ? 10000 : statementTimeoutMs)))
        return fail(db, q.lastError().text());
    // The session default makes every later transaction of a reader read-only.
    if (readOnly && !q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")))
        return fail(db, q.lastError().text());
    // As with SQLite, only a writer refuses a database that holds another program's tables.
    if (!readOnly) {
        QString why;
        if (RecordSchema::hasForeignTables(db, &why))
            return fail(db, tr("not a Pravix history: it holds tables of another program, "
                               "and nothing is written to it"));
        if (!why.isEmpty())
            return fail(db, why);
    }
    return db;
}
