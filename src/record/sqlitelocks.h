#pragma once

// SQLite guards a database with POSIX record locks, and those belong to the
// whole process: closing any descriptor of the file, anywhere in the process
// (a file dialog looking into the folder, a mime probe, the data check),
// drops every lock SQLite holds on it. Another program's sqlite3 then takes
// itself for the last connection, checkpoints and deletes the -wal and -shm
// files the record still writes into.
//
// installSqliteLocks() makes SQLite's Unix layer take open file description
// locks instead: they belong to SQLite's own descriptor and only its own
// close releases them. They conflict with other processes' POSIX locks as
// before, so sqlite3, .backup and the other readers keep working alongside.
// Called once before the first SQLite connection; any thread; idempotent.
// False (and the old locks stay) where the system has no such locks.
bool installSqliteLocks();

class QSqlDatabase;

// Keeps SQLite from deleting the -wal and -shm files when this connection
// closes: for a connection whose files were deleted and made anew by
// another program, whose names it must not take away from the new ones.
bool keepWalOnClose(const QSqlDatabase &db);
