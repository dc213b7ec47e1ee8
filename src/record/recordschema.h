#pragma once

#include <QSqlDatabase>
#include <QString>

// The tables of the run record and their numbered migrations, the same for
// SQLite and PostgreSQL. schema_version holds one row per applied version.
namespace RecordSchema {

// The newest version this program knows.
constexpr int currentVersion = 3;

enum class Result { Ready, Newer, Foreign, Failed };

// True when the database holds tables but no schema_version table: it
// belongs to another program and is never written to.
bool hasForeignTables(const QSqlDatabase &db, QString *error = nullptr);

// The highest applied version: 0 for an empty database, -1 when it cannot be read.
int version(const QSqlDatabase &db, QString *error = nullptr);
// Applies what is missing, one transaction per version. A database of a newer
// version is left untouched (Newer, its version in found), and so is a
// database of another program (Foreign).
Result migrate(QSqlDatabase &db, int *found, QString *error);

} // namespace RecordSchema
