/*
 * Starts a private PostgreSQL cluster for a test, drives a RunRecord from short text scripts, and
 * reads a record database back as text lines and as a list of timing faults. PgCluster owns a
 * temporary folder that holds the password file, the data folder, the server log and the socket;
 * its destructor stops the server before that folder is deleted. keepDataHome points the process's
 * data location into a test folder. Reader opens a named connection from a HISTORY_DB value. dump
 * and timeFaults work on any open QSqlDatabase, such as a Reader's.
 */
#pragma once

// Shared by the run-record tests: a throwaway PostgreSQL cluster, a small
// script language that feeds a RunRecord, and a text dump of what a record
// holds, so that what was fed and what reads back can be compared.

#include "recordtarget.h"
#include "runrecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace recordtest {

// A PostgreSQL cluster of its own in a temporary folder, on a free loopback
// port, with password authentication for the user "pravix". initdb refuses
// to run as root, so as root the server runs as an unprivileged account.
class PgCluster
{
public:
    // stop() runs in the destructor body, before the members are destroyed, so pg_ctl still finds
    // the data folder before the QTemporaryDir deletes it.
    ~PgCluster() { stop(); }

    // The steps run in a fixed order: find the tools and the Qt driver, make the folder, choose an
    // account when root, write the password file, run initdb, pick a port, then start with pg_ctl.
    // At the first step that fails it returns false with the reason in *why, which must not be
    // null. running is set only at the very end, so stop() does nothing after a failed start.
    bool start(QString *why)
    {
        const QString initdb = findBinary(QStringLiteral("initdb"));
        const QString pgctl = findBinary(QStringLiteral("pg_ctl"));
        // findBinary also looks under the versioned folders, so the tools need not be on PATH.
        if (initdb.isEmpty() || pgctl.isEmpty())
            return fail(why, QStringLiteral("initdb/pg_ctl not found (package postgresql)"));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return fail(why, QStringLiteral("Qt's PostgreSQL driver is missing (package libqt6sql6-psql)"));
        // Each call makes a new folder; replacing the pointer deletes any folder from an earlier
        // call.
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return fail(why, QStringLiteral("no temporary folder"));
        // As root, every later run() goes through setpriv with the uid and gid of postgres, or of
        // nobody when postgres is missing, and with the supplementary groups cleared.
        if (geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            const passwd *pw = getpwnam("postgres");
            if (!pw)
                pw = getpwnam("nobody");
            if (setpriv.isEmpty() || !pw)
                return fail(why, QStringLiteral("running as root and no setpriv or unprivileged account to run initdb"));
            // This prefix is prepended to every command by run(); "--" ends setpriv's own options,
            // so the options of initdb and pg_ctl pass through unchanged.
            asUser = {setpriv, QStringLiteral("--reuid=%1").arg(pw->pw_uid),
                      QStringLiteral("--regid=%1").arg(pw->pw_gid), QStringLiteral("--clear-groups"),
                      QStringLiteral("--")};
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        // The millisecond clock makes a new password on each start, e.g. "pw-123456". initdb reads
        // it from the first line of the file written below.
        password = QStringLiteral("pw-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QString pwFile = dir->filePath(QStringLiteral("pw"));
        QFile f(pwFile);
        // write returns -1 on error; the test for <= 0 also rejects a write of nothing.
        if (!f.open(QIODevice::WriteOnly) || f.write(password.toUtf8() + '\n') <= 0)
            return fail(why, QStringLiteral("cannot write the password file"));
        f.close();
        // This runs only when an account was chosen, because uid stays -1 otherwise. The
        // unprivileged initdb must be able to create the data folder in here and to read the
        // password file.
        if (uid >= 0 && (chown(QFile::encodeName(dir->path()).constData(), uid, gid) != 0
                         || chown(QFile::encodeName(pwFile).constData(), uid, gid) != 0))
            return fail(why, QStringLiteral("cannot hand the cluster folder to the unprivileged account"));

        // initdb creates this folder itself; start only chooses its path.
        data = dir->filePath(QStringLiteral("data"));
        QString out;
        // The superuser is named pravix, and every connection must authenticate with
        // scram-sha-256. The cluster uses UTF8 without a locale, and --no-sync skips flushing to
        // disk. The process gets 120000 ms.
        if (!run(initdb, {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("pravix"),
                          QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pwFile,
                          QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                          QStringLiteral("--no-sync")},
                 &out, 120000))
            return fail(why, QStringLiteral("initdb failed: ") + out);

        // Listening on port 0 makes the system choose a free port; the probe closes it again so
        // the server can bind that number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return fail(why, QStringLiteral("no free local port"));
        port = probe.serverPort();
        probe.close();
        // -k puts the Unix socket in the cluster folder, so no system socket folder is needed. The
        // server listens only on loopback and runs with fsync off. All its data is thrown away
        // with the folder.
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                    .arg(port)
                                    .arg(dir->path());
        // -w makes pg_ctl wait until the server accepts connections, for at most 60 s (-t 60).
        // run() itself allows 90000 ms.
        if (!run(pgctl, {QStringLiteral("-D"), data, QStringLiteral("-l"), dir->filePath(QStringLiteral("log")),
                         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                         options, QStringLiteral("start")},
                 &out, 90000)) {
            // The server's startup messages are in its log file, so the log is appended to
            // pg_ctl's output in the reason.
            QFile log(dir->filePath(QStringLiteral("log")));
            log.open(QIODevice::ReadOnly);
            return fail(why, QStringLiteral("pg_ctl start failed: ") + out + QString::fromLocal8Bit(log.readAll()));
        }
        running = true;
        return true;
    }

    // running is cleared before pg_ctl is called, so a second call, such as the destructor's after
    // an explicit stop, does nothing. Fast mode ends open sessions. The result of pg_ctl is not
    // checked.
    void stop()
    {
        if (!running)
            return;
        running = false;
        QString out;
        run(findBinary(QStringLiteral("pg_ctl")),
            {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
             QStringLiteral("stop")},
            &out, 60000);
    }

    // A fresh database in the cluster; its HISTORY_DB value.
    QString createDatabase(const QString &name, QString *why)
    {
        // A fixed connection name works for repeated calls because the connection is removed again
        // before returning.
        const QString conn = QStringLiteral("pgcluster.admin");
        QString result;
        {
            // The handle lives in this inner scope so that no copy of it is left when
            // removeDatabase runs after the scope.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(port);
            // The connection goes to the postgres database, because the database to be created
            // does not exist yet.
            db.setDatabaseName(QStringLiteral("postgres"));
            db.setUserName(QStringLiteral("pravix"));
            db.setPassword(password);
            // On any failure result stays empty, so callers can test the returned string for
            // emptiness; why holds the driver's text.
            if (!db.open()) {
                *why = db.lastError().text();
            } else {
                // The name is the test's own, made of letters, digits and underscores.
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
                    result = url(name);
                else
                    *why = q.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(conn);
        return result;
    }

    // The password is not part of the string; it is kept in the public member password.
    QString url(const QString &database) const
    {
        return QStringLiteral("postgresql://pravix@127.0.0.1:%1/%2").arg(port).arg(database);
    }

    // Both are read by tests after start(); port is 0 until start has picked one.
    QString password;
    quint16 port = 0;

private:
    // Stores the reason and returns false, so each check in start can report and return in one
    // statement.
    static bool fail(QString *why, const QString &text)
    {
        *why = text;
        return false;
    }

    // PATH is searched first. Otherwise the highest numbered folder under /usr/lib/postgresql that
    // contains the program wins; with 14 and 16 present, 16/bin/initdb is chosen. Returns an empty
    // string when neither place has the program.
    static QString findBinary(const QString &name)
    {
        QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
        QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The sort is descending by numeric value, so 16 comes before 9, which plain string order
        // would reverse. A folder name that is not a number converts to 0 and sorts last.
        std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
            return a.toInt() > b.toInt();
        });
        for (const QString &v : versions) {
            const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
            if (QFile::exists(path))
                return path;
        }
        return QString();
    }

    // Runs the program, through the setpriv prefix when one is set, with stderr merged into out.
    // Returns true only when the program finished within ms milliseconds, exited normally and had
    // exit code 0. out is filled even after a timeout, with whatever output had arrived by then.
    bool run(const QString &program, const QStringList &args, QString *out, int ms)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The child starts in the cluster folder, which belongs to the chosen account when running
        // as root.
        p.setWorkingDirectory(dir->path());
        if (asUser.isEmpty())
            p.start(program, args);
        else
            p.start(asUser.first(), asUser.mid(1) + QStringList{program} + args);
        const bool done = p.waitForFinished(ms);
        *out = QString::fromLocal8Bit(p.readAll());
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Holds the password file, the data folder, the log and the socket. It is null until start().
    std::unique_ptr<QTemporaryDir> dir;
    QString data;
    // Empty unless start ran as root.
    QStringList asUser;
    // -1 means no account was chosen; start tests uid before changing ownership.
    int uid = -1;
    int gid = -1;
    // Set only after a successful start; it guards stop().
    bool running = false;
};

// Records a test cannot write go to the spill file next to the default
// history: that must be the test's own folder, never the user's.
inline void keepDataHome(const QTemporaryDir &tmp)
{
    // Sets XDG_DATA_HOME for the whole process to <tmp>/data-home, so Qt's data locations resolve
    // inside the test's folder on Linux. It must be called before anything reads the data
    // location.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data-home"))));
}

// A connection to a record, read-only unless asked, removed again when it goes.
struct Reader {
    // When the HISTORY_DB value does not parse or the connection fails, error holds the reason and
    // db is not open; callers check one of the two.
    Reader(const QString &historyDb, const QString &connectionName, bool readOnly = true)
        : name(connectionName)
    {
        const auto t = RecordTarget::parse(historyDb, &error);
        if (t)
            db = t->connect(name, readOnly, &error);
    }
    // The handle is closed and replaced by an empty one before removeDatabase, so this object
    // holds no copy of the named connection when it is removed.
    ~Reader()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // Qt keys connections by name, so two Readers alive at the same time need different names.
    QString name;
    QString error;
    QSqlDatabase db;
};

// Feeds a record from a script, one call per line:
//   run FILE | resume FILE | end finished|stopped|error|interrupted
//   entry POS KEY FIELD|FIELD|...   stage POS NUMBER NAME   done POS OUTCOME [ERROR]
//   fault POS TEXT   prompt KIND TEXT   ack KIND   cmd LINE   event LINE
inline RunRecord::Outcome outcomeOf(const QString &word)
{
    // Only finished, stopped, interrupted and failed map to their own outcomes. Any other word,
    // including error and an empty one, gives Error; "end error" and "end oops" both record Error.
    return word == QLatin1String("finished")  ? RunRecord::Finished
        : word == QLatin1String("stopped")     ? RunRecord::Stopped
        : word == QLatin1String("interrupted") ? RunRecord::Interrupted
        : word == QLatin1String("failed")      ? RunRecord::Failed
                                               : RunRecord::Error;
}

// A line that starts with an unknown word stops the whole test process through qFatal. Numbers are
// read with toInt, so a word that is not a number becomes 0.
inline void play(RunRecord &record, const QStringList &script)
{
    for (const QString &line : script) {
        // Words are cut at single spaces by position. Only the last field of a line may hold
        // spaces, because it takes the rest of the line.
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        // Example: "entry 0 k H|S1|||Cu.dat|Cu" gives a = 0 and b = k. tail3 splits at '|' into H,
        // S1, "", "", Cu.dat and Cu, so the empty fields are kept. "done 1 failed EvErr" gives a =
        // 1, b = failed and tail3 = EvErr.
        const QString a = line.section(QLatin1Char(' '), 1, 1);
        const QString b = line.section(QLatin1Char(' '), 2, 2);
        const QString tail2 = line.section(QLatin1Char(' '), 2);
        const QString tail3 = line.section(QLatin1Char(' '), 3);
        if (word == QLatin1String("run"))
            record.runStarted(rest);
        else if (word == QLatin1String("resume"))
            record.runStarted(rest, true);
        else if (word == QLatin1String("end"))
            record.runEnded(outcomeOf(rest));
        else if (word == QLatin1String("entry"))
            record.entryStarted(a.toInt(), tail3.split(QLatin1Char('|')), b);
        else if (word == QLatin1String("stage"))
            record.stageStarted(a.toInt(), b.toInt(), tail3);
        else if (word == QLatin1String("done"))
            record.entryEnded(a.toInt(), outcomeOf(b), tail3);
        else if (word == QLatin1String("fault"))
            record.entryError(a.toInt(), tail2);
        else if (word == QLatin1String("prompt"))
            record.promptRaised(a.toInt(), tail2);
        else if (word == QLatin1String("ack"))
            record.promptAcknowledged(a.toInt());
        else if (word == QLatin1String("cmd"))
            record.commandSent(rest);
        else if (word == QLatin1String("event"))
            record.eventReceived(rest);
        else
            qFatal("unknown script word %s", qPrintable(word));
    }
}

// SQL NULL prints as "-", so a missing value and an empty text stay apart in the dump.
inline QString orDash(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("-") : v.toString();
}

// The record as text, without ids and times (the times are checked on
// their own): runs in order, each with its entries, their stages, prompts
// and wire lines; prompts and lines outside any entry under the run.
inline QStringList dump(const QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery runs(db);
    // The subquery counts the runs with an id below the resumed run, so that count + 1 is the
    // resumed run's place in id order, the same number runNo gives it. If resumed_from points at
    // the second run, the count is 1 and the line reads resumes=2. No ids reach the text.
    runs.exec(QStringLiteral("SELECT id, schedule_file, outcome, resumed_from, entry_count,"
                             " (SELECT COUNT(*) FROM runs p WHERE p.id < runs.resumed_from)"
                             " FROM runs ORDER BY id"));
    // Runs are numbered by their order in the loop, not by id, so the dump does not depend on the
    // ids the database hands out.
    int runNo = 0;
    while (runs.next()) {
        ++runNo;
        const qint64 run = runs.value(0).toLongLong();
        // A line reads, e.g., "run 2 cut.csv finished resumes=1 entries=2".
        out << QStringLiteral("run %1 %2 %3 resumes=%4 entries=%5")
                   .arg(runNo)
                   .arg(runs.value(1).toString(), orDash(runs.value(2)),
                        runs.value(3).isNull() ? QStringLiteral("-") : QString::number(runs.value(5).toInt() + 1))
                   .arg(runs.value(4).toInt());
        // where is pasted into both queries and must contain exactly one ?, which is bound to id.
        // Prompts come first, then wire lines, each in id order and prefixed by indent. A prompt
        // shows acked whenever it has an acknowledgment time, whatever that time is.
        auto details = [&](const QString &where, const QVariant &id, const QString &indent) {
            QSqlQuery p(db);
            p.prepare(QStringLiteral("SELECT kind, text, acknowledged_at FROM prompts WHERE %1 ORDER BY id").arg(where));
            p.addBindValue(id);
            p.exec();
            while (p.next())
                out << indent + QStringLiteral("prompt %1 %2 %3")
                                    .arg(p.value(0).toString(), p.value(1).toString(),
                                         p.value(2).isNull() ? QStringLiteral("open") : QStringLiteral("acked"));
            QSqlQuery t(db);
            t.prepare(QStringLiteral("SELECT direction, line FROM transcript WHERE %1 ORDER BY id").arg(where));
            t.addBindValue(id);
            t.exec();
            while (t.next())
                out << indent + t.value(0).toString() + QLatin1Char(' ') + t.value(1).toString();
        };
        // These are the prompts and lines that belong to no entry; they are indented by one space
        // under the run.
        details(QStringLiteral("run_id = ? AND entry_id IS NULL"), run, QStringLiteral(" "));
        QSqlQuery e(db);
        e.prepare(QStringLiteral("SELECT id, position, similarity_key, field_list, outcome, error_text, holder,"
                                 " sample, element, data_file FROM entries WHERE run_id = ? ORDER BY id"));
        e.addBindValue(run);
        e.exec();
        while (e.next()) {
            QStringList fields;
            // field_list is stored as a JSON array. It is joined with '|' again, so it reads like
            // the script's field list. A value that is not a string becomes empty, and text that
            // does not parse gives no fields at all.
            const QJsonArray a = QJsonDocument::fromJson(e.value(3).toString().toUtf8()).array();
            for (const QJsonValue &v : a)
                fields << v.toString();
            out << QStringLiteral(" entry %1 %2 %3 %4 %5").arg(e.value(1).toString(), e.value(2).toString(),
                                                                 fields.join(QLatin1Char('|')), orDash(e.value(4)),
                                                                 e.value(5).toString());
            // The holder, sample, element and data_file columns are printed apart from the JSON
            // list, so each is checked in its own right.
            out << QStringLiteral("  columns %1|%2|%3|%4").arg(e.value(6).toString(), e.value(7).toString(),
                                                             e.value(8).toString(), e.value(9).toString());
            QSqlQuery s(db);
            s.prepare(QStringLiteral("SELECT stage, name FROM stages WHERE entry_id = ? ORDER BY id"));
            s.addBindValue(e.value(0));
            s.exec();
            while (s.next())
                out << QStringLiteral("  stage %1 %2").arg(s.value(0).toString(), s.value(1).toString());
            // An entry's own prompts and lines are indented by two spaces.
            details(QStringLiteral("entry_id = ?"), e.value(0), QStringLiteral("  "));
        }
    }
    return out;
}

// Every time in the record lies in [from, to] and follows the order of the
// calls: stages of an entry end where the next begins, an entry ends with
// its last stage, a run after its entries. Empty when all holds.
inline QStringList timeFaults(const QSqlDatabase &db, qint64 from, qint64 to)
{
    // Every broken rule adds one text for each place it breaks, so one bad record can add several
    // lines.
    QStringList faults;
    // NULL times, as an open run or entry has, always pass the range check.
    auto inside = [&](const QVariant &v, const QString &what) {
        if (!v.isNull() && (v.toLongLong() < from || v.toLongLong() > to))
            faults << what + QStringLiteral(" outside the test's time");
    };
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT e.id, e.started_at, e.ended_at, r.started_at, r.ended_at FROM entries e"
                          " JOIN runs r ON r.id = e.run_id ORDER BY e.id"));
    while (q.next()) {
        const QString name = QStringLiteral("entry %1").arg(q.value(0).toString());
        inside(q.value(1), name + QStringLiteral(" start"));
        inside(q.value(2), name + QStringLiteral(" end"));
        // A NULL entry start reads as 0 here, so it is flagged whenever its run has a start above
        // 0.
        if (q.value(1).toLongLong() < q.value(3).toLongLong())
            faults << name + QStringLiteral(" starts before its run");
        // Ends are compared only when both exist, so an entry or run that is still open is not
        // flagged.
        if (!q.value(2).isNull() && !q.value(4).isNull() && q.value(2).toLongLong() > q.value(4).toLongLong())
            faults << name + QStringLiteral(" ends after its run");
        QSqlQuery s(db);
        s.prepare(QStringLiteral("SELECT started_at, ended_at FROM stages WHERE entry_id = ? ORDER BY id"));
        s.addBindValue(q.value(0));
        s.exec();
        // Each stage must start exactly where the previous one ended, and the starts must not
        // decrease, the first being compared with the entry's start. Example: with entry start 5,
        // stages (10,20) and (20,35), and entry end 35, nothing is reported. A second stage
        // starting at 21 adds "does not start where the last ended".
        QVariant lastEnd;
        qint64 previousStart = q.value(1).toLongLong();
        bool first = true;
        while (s.next()) {
            if (!first && lastEnd.toLongLong() != s.value(0).toLongLong())
                faults << name + QStringLiteral(" has a stage that does not start where the last ended");
            if (s.value(0).toLongLong() < previousStart)
                faults << name + QStringLiteral(" has stages out of order");
            previousStart = s.value(0).toLongLong();
            lastEnd = s.value(1);
            first = false;
        }
        // The comparison is between QVariants, so two NULLs count as equal. An entry without
        // stages skips the check.
        if (!first && lastEnd != q.value(2))
            faults << name + QStringLiteral(" does not end with its last stage");
    }
    // Runs get only the range check; their order against their entries was checked above.
    q.exec(QStringLiteral("SELECT started_at, ended_at FROM runs"));
    while (q.next()) {
        inside(q.value(0), QStringLiteral("run start"));
        inside(q.value(1), QStringLiteral("run end"));
    }
    q.exec(QStringLiteral("SELECT raised_at, acknowledged_at FROM prompts"));
    while (q.next()) {
        inside(q.value(0), QStringLiteral("prompt"));
        if (!q.value(1).isNull() && q.value(1).toLongLong() < q.value(0).toLongLong())
            faults << QStringLiteral("prompt acknowledged before it was raised");
    }
    // Wire lines are checked in id order across all runs. last starts at 0, so the first line
    // never fails the order check.
    q.exec(QStringLiteral("SELECT at FROM transcript ORDER BY id"));
    qint64 last = 0;
    while (q.next()) {
        inside(q.value(0), QStringLiteral("wire line"));
        if (q.value(0).toLongLong() < last)
            faults << QStringLiteral("wire lines out of order");
        last = q.value(0).toLongLong();
    }
    return faults;
}

} // namespace recordtest
