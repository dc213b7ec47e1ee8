#pragma once

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Where the run record lives, read from the HISTORY_DB configuration value:
// empty for the SQLite file in the application's data folder, a file path for
// another SQLite file, or "postgresql://user@host:port/database" for a
// PostgreSQL database. The password is never part of it: libpq takes it from
// PGPASSWORD or the user's .pgpass file.
class RecordTarget
{
    Q_DECLARE_TR_FUNCTIONS(RecordTarget)
public:
    enum Kind { SQLite, PostgreSQL };

    // The target a HISTORY_DB value names; nothing, with the reason in error,
    // when the value cannot be used (a password in it, an unknown scheme).
    static std::optional<RecordTarget> parse(const QString &value, QString *error = nullptr);
    // The embedded default: history.sqlite in the application's data folder.
    static QString defaultPath();

    Kind kind() const { return dbKind; }
    QString path() const { return filePath; }
    QString host() const { return hostName; }
    int port() const { return portNumber; }
    QString database() const { return databaseName; }
    QString userName() const { return user; }
    // For logs and messages; holds no secret.
    QString describe() const;

    // Every statement on PostgreSQL gives up after this long; SQLite waits
    // at most busyTimeoutMs for a lock. Connecting gives up after
    // connect_timeout seconds (5 unless HISTORY_DB says otherwise).
    static constexpr int statementTimeoutMs = 2500;
    static constexpr int busyTimeoutMs = 1000;

    // The file next to the default history where records go that could not
    // be written when the program closed; imported on the next start.
    static QString defaultSpillPath();

    // Opens a new connection of this name in the calling thread. A writer's
    // SQLite file gets its folder and WAL mode; a reader opens read-only.
    // On failure the connection is removed again and error says why.
    QSqlDatabase connect(const QString &connectionName, bool readOnly, QString *error) const;

private:
    Kind dbKind = SQLite;
    QString filePath;
    QString hostName;
    int portNumber = 5432;
    QString databaseName;
    QString user;
    QString options;  // libpq keywords, "key=value;key=value"
};
