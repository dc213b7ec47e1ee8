/*
 * Fault tests for RunRecord: each slot puts a record into one failure and then checks the outcome
 * through a separate Reader connection. The failures are a writer process killed mid-run, an
 * unusable database, a locked database, files deleted or swapped under the writer, and a full
 * disk. Each check runs integrity_check and looks for the expected rows. Signals are watched with
 * QSignalSpy on recordingOff, recordingOn and recordingAgain. burstMs shows that recording calls
 * keep returning quickly while the database fails. Every slot works in its own folder under the
 * shared temporary directory, or in a private QTemporaryDir.
 */
#include "recordtestutil.h"
#include "runrecord.h"

#include <cstdio>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace recordtest;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file reads the
// same as an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Succeeds only if the file opened and every byte was written; Truncate drops any earlier content
// first.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// How long a burst of recording calls takes on the caller's thread.
qint64 burstMs(RunRecord &record, int calls)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        record.commandSent(QStringLiteral("SetMeasTime %1 2").arg(i));
    // Wall time in milliseconds; the tests compare it with 1000 ms to show the calls never block
    // on a failing database.
    return t.elapsed();
}

// A healthy database yields the single row ok. A corrupt one yields one line per problem, joined
// by newlines. A failed exec returns the driver's error text, so a comparison with ok still fails
// with a readable message.
QString integrity(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
        return q.lastError().text();
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class tst_RecordFaults : public QObject
{
    Q_OBJECT

private:
    // Shared by every slot and removed with the test object; each slot picks its own subfolder
    // inside it.
    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        keepDataHome(tmp);
    }

    // The program is killed in the middle of a run: the file stays whole and
    // holds everything recorded up to a second before the kill. The same
    // while other processes read the record and back it up in a loop, and
    // something in the writer's own process opens and closes the record's
    // files without SQLite (a file dialog, a mime probe): that must not
    // drop the writer's locks, or a reader deletes the -wal under it.
    void killedMidRun_data()
    {
        QTest::addColumn<bool>("otherReaders");
        QTest::newRow("alone") << false;
        QTest::newRow("sqlite3 readers, .backup and a folder probe") << true;
    }
    void killedMidRun()
    {
        QFETCH(bool, otherReaders);
        // Empty when no sqlite3 shell is on PATH; only the row with other readers needs it.
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (otherReaders && sqlite3.isEmpty())
            QSKIP("the sqlite3 shell is not installed (Debian package sqlite3)");
        // The bool goes into the folder name, so the two rows never share files.
        const QString dir = tmp.filePath(QStringLiteral("killed-%1").arg(otherReaders));
        const QString path = dir + QStringLiteral("/history.sqlite");
        QProcess writer;
        // The writer's stderr goes straight to the test's stderr, while stdout stays readable for
        // the progress lines parsed below.
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The database path is the writer's only argument in the first row; --probe is added only
        // in the readers row.
        writer.start(QStringLiteral(RECORD_WRITER_BINARY),
                     otherReaders ? QStringList{path, QStringLiteral("--probe")} : QStringList{path});
        QVERIFY2(writer.waitForStarted(5000), qPrintable(writer.errorString()));
        // Kills the child if any check below returns early; dismissed once the test has killed it
        // on purpose.
        auto killer = qScopeGuard([&writer] {
            writer.kill();
            writer.waitForFinished(5000);
        });
        QByteArray seen;
        // Stdout is accumulated until it contains on and a newline, the writer's sign that it is
        // recording; seen keeps every byte for the parsing that follows.
        QTRY_VERIFY_WITH_TIMEOUT((seen += writer.readAllStandardOutput()).contains("on\n"), 10000);
        // The README's ways of reading the record, over and over, from other processes.
        QProcess readers;
        // The shell loop's output is not needed, only its effect on the files.
        readers.setStandardOutputFile(QProcess::nullDevice());
        readers.setStandardErrorFile(QProcess::nullDevice());
        auto stopReaders = qScopeGuard([&readers] {
            readers.kill();
            readers.waitForFinished(5000);
        });
        const QString backup = dir + QStringLiteral("/backup.sqlite");
        if (otherReaders) {
            // The loop alternates a COUNT query and a .backup into backup.sqlite. The sqlite3
            // binary, the database and the backup path arrive as $0, $1 and $2 rather than being
            // spliced into the script text.
            readers.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("while :; do \"$0\" \"$1\" 'SELECT COUNT(*) FROM transcript;';"
                                          " \"$0\" \"$1\" \".backup '$2'\"; done"),
                           sqlite3, path, backup});
            QVERIFY(readers.waitForStarted(5000));
        }
        // Let it record for a while, well past several commits.
        qint64 firstAt = 0;
        // The second line is read as a count and a millisecond timestamp, and its timestamp
        // becomes firstAt. The check lines.size() > 2 means that line already ended in a newline.
        // For a second line of 7 1000, firstAt is 1000, and the wait ends once the clock passes
        // 3500, or 7000 with readers.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                seen += writer.readAllStandardOutput();
                const QList<QByteArray> lines = seen.split('\n');
                if (firstAt == 0 && lines.size() > 2)
                    firstAt = lines.at(1).split(' ').value(1).toLongLong();
                return firstAt > 0 && QDateTime::currentMSecsSinceEpoch() - firstAt > (otherReaders ? 6000 : 2500);
            }(),
            20000);
        if (otherReaders) {
            // Checked while the writer is still live, so the backup examined later was taken
            // during writing.
            QVERIFY2(QFileInfo::exists(backup), "the readers made no backup");
            // The readers are stopped and reaped before the writer is killed, so no sqlite3
            // process is still running when the test opens the files.
            readers.kill();
            QVERIFY(readers.waitForFinished(5000));
            stopReaders.dismiss();
        }
        // Taken just before the kill; every line stamped at least 1000 ms earlier must have
        // survived.
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        writer.kill();  // SIGKILL
        QVERIFY(writer.waitForFinished(5000));
        killer.dismiss();
        // Picks up the last lines the writer printed before it died.
        seen += writer.readAllStandardOutput();

        // Only count-and-timestamp lines count. mustHave ends as the count on the last line
        // stamped at least a second before killedAt, and printed as the count on the last such
        // line overall. For example, 150 at killedAt-1500 and 160 at killedAt-200 give mustHave
        // 150 and printed 160.
        int mustHave = 0;
        int printed = 0;
        for (const QByteArray &line : seen.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2)
                continue;
            printed = parts.at(0).toInt();
            if (parts.at(1).toLongLong() <= killedAt - 1000)
                mustHave = printed;
        }
        // A writer that barely ran would make the kept check below pass trivially.
        QVERIFY2(mustHave > 100, "the writer recorded too little before the kill");

        {
            Reader r(path, QStringLiteral("killed"));
            QVERIFY2(r.db.isValid(), qPrintable(r.error));
            QCOMPARE(integrity(r.db), QStringLiteral("ok"));
            QSqlQuery q(r.db);
            QVERIFY(q.exec(QStringLiteral("SELECT line FROM transcript ORDER BY id")));
            int kept = 0;
            while (q.next()) {
                ++kept;
                QCOMPARE(q.value(0).toString(), QStringLiteral("line %1").arg(kept));
            }
            QVERIFY2(kept >= mustHave, qPrintable(QStringLiteral("kept %1 lines of the %2 recorded a second before "
                                                                 "the kill (%3 recorded in all)")
                                                      .arg(kept).arg(mustHave).arg(printed)));
            // Returns one message per fault found in the stored times up to the kill; an empty
            // list passes.
            const QStringList faults = timeFaults(r.db, 0, killedAt);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
        if (otherReaders) {
            Reader b(backup, QStringLiteral("backup"));
            QVERIFY2(b.db.isValid(), qPrintable(b.error));
            // The backup only has to be whole; how many rows it holds depends on when the last
            // .backup ran.
            QCOMPARE(integrity(b.db), QStringLiteral("ok"));
        }

        // And it takes new runs again.
        RunRecord record;
        QSignalSpy off(&record, &RunRecord::recordingOff);
        QVERIFY(record.open(path));
        play(record, {"run after.csv", "end finished"});
        QVERIFY(record.flush(10000));
        QVERIFY(off.isEmpty());
    }

    // A database that cannot be used: the calls go on at full speed, the
    // failure is told once, and nothing is written over what is there.
    void unusableDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("folder under a file") << "file in the way";
        QTest::addRow("not a database") << "garbage";
        QTest::addRow("folder in place of the file") << "folder";
    }
    void unusableDatabase()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // Not const: the file-in-the-way row points it below a plain file.
        QString path = dir.filePath(QStringLiteral("history.sqlite"));
        const QByteArray garbage("this is the operator's shopping list, not a database\n");
        if (kind == QLatin1String("file in the way")) {
            // A regular file named plain makes plain/sub impossible to create, so the record's
            // folder can never be made.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "x"));
            path = dir.filePath(QStringLiteral("plain/sub/history.sqlite"));
        } else if (kind == QLatin1String("garbage")) {
            QVERIFY(writeFile(path, garbage));
        } else {
            // A directory sits exactly where the database file should be.
            QVERIFY(QDir().mkpath(path));
        }

        RunRecord record;
        // A short retry interval, so the 500 ms wait below spans many retries.
        record.setRetryInterval(50);
        QSignalSpy off(&record, &RunRecord::recordingOff);
        QSignalSpy on(&record, &RunRecord::recordingOn);
        // open succeeds even for an unusable target; the failure comes afterwards as recordingOff.
        QVERIFY(record.open(path));
        QVERIFY(off.wait(5000));
        record.runStarted(QStringLiteral("r.csv"));
        // Generous: a call that waited for the database would take far longer.
        QVERIFY2(burstMs(record, 10000) < 1000, "recording calls wait for the failing database");
        // flush reports failure within its 2 s limit instead of claiming the calls were stored.
        QVERIFY(!record.flush(2000));
        // Several retries go by without another signal (waiting only to show that).
        QTest::qWait(500);
        QCOMPARE(off.size(), 1);
        QVERIFY(on.isEmpty());
        // The signal's first argument is the reason, and it must say something.
        QVERIFY(!off.first().first().toString().isEmpty());
        // Only the garbage row had content to protect, and the file must be byte-for-byte what was
        // written.
        if (kind == QLatin1String("garbage"))
            QCOMPARE(readFile(path), garbage);
    }

    // The record's files are deleted or replaced under the writer: it says
    // that recording was broken, puts back everything its connection still
    // sees, and goes on. No row is lost and the file is whole.
    void filesTakenAway_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("-wal and -shm deleted") << QStringLiteral("wal");
        QTest::newRow("database deleted") << QStringLiteral("db");
        QTest::newRow("database replaced") << QStringLiteral("replaced");
    }
    void filesTakenAway()
    {
        QFETCH(QString, what);
        // One folder per row, so the three kinds of damage never meet.
        const QString dir = tmp.filePath(QStringLiteral("takenaway-") + what);
        const QString path = dir + QStringLiteral("/history.sqlite");
        // One run with one entry and 50 commands before the damage, then 50 more commands and the
        // entry's and run's end after it.
        QStringList script = {"run taken.csv", "entry 0 k 1|S1|x|y|a.dat|Cu"};
        for (int i = 1; i <= 50; ++i)
            script << QStringLiteral("cmd before %1").arg(i);
        QStringList after;
        for (int i = 1; i <= 50; ++i)
            after << QStringLiteral("cmd after %1").arg(i);
        after << "done 0 finished" << "end finished";
        {
            RunRecord record;
            record.setSpillPath(dir + QStringLiteral("/spill.sqlite"));
            // A short batch interval, so the calls played after the damage are written soon.
            record.setBatchInterval(20);
            QSignalSpy off(&record, &RunRecord::recordingOff);
            QSignalSpy again(&record, &RunRecord::recordingAgain);
            QVERIFY(record.open(path));
            play(record, script);
            // The first flush puts the before commands on disk, so the damage hits rows that are
            // already written.
            QVERIFY(record.flush(10000));
            if (what == QLatin1String("wal")) {
                QVERIFY(QFile::remove(path + QStringLiteral("-wal")));
                QVERIFY(QFile::remove(path + QStringLiteral("-shm")));
            } else if (what == QLatin1String("replaced")) {
                // In one step, as a program saving over it does: the worker
                // never sees the name without a file.
                QVERIFY(writeFile(path + QStringLiteral(".new"), QByteArray()));
                // rename replaces the name in one atomic step on POSIX, leaving an empty file
                // under the database's name.
                QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                  QFile::encodeName(path).constData()),
                         0);
            } else {
                QVERIFY(QFile::remove(path));
            }
            play(record, after);
            QVERIFY(record.flush(10000));
            // Exactly one break and one recovery. QTRY is used because the signals may arrive
            // after flush has returned.
            QTRY_COMPARE(off.size(), 1);
            QTRY_COMPARE(again.size(), 1);
            // The reason must name the damaged database path.
            QVERIFY2(off.at(0).at(0).toString().contains(path), qPrintable(off.at(0).at(0).toString()));
        }
        QString kept = path;
        // In the replaced row, the writer leaves the new empty file alone and puts its rows into
        // exactly one history.sqlite.recovered-* copy next to it. That copy is then the file
        // checked.
        if (what == QLatin1String("replaced")) {
            const QStringList copies =
                QDir(dir).entryList({QStringLiteral("history.sqlite.recovered-*")}, QDir::Files);
            QCOMPARE(copies.size(), 1);
            kept = dir + QLatin1Char('/') + copies.first();
            QCOMPARE(QFileInfo(path).size(), 0);  // the other file is left as it is
        }
        Reader r(kept, QStringLiteral("takenaway"));
        QVERIFY2(r.db.isValid(), qPrintable(r.error));
        QCOMPARE(integrity(r.db), QStringLiteral("ok"));
        QSqlQuery q(r.db);
        // The id-ordered subquery makes group_concat join every line in order into one string.
        QVERIFY(q.exec(QStringLiteral("SELECT group_concat(line, ',') FROM (SELECT line FROM transcript ORDER BY id)")));
        QVERIFY(q.next());
        QStringList lines;
        // The expected string is the 100 cmd lines in play order with their cmd prefix removed,
        // for example before 1 through after 50.
        for (const QString &l : std::as_const(script) + after) {
            if (l.startsWith(QLatin1String("cmd ")))
                lines << l.mid(4);
        }
        QCOMPARE(q.value(0).toString(), lines.join(QLatin1Char(',')));
        q.finish();
        // The run's end was played after the damage and must also be in the kept file.
        QVERIFY(q.exec(QStringLiteral("SELECT outcome FROM runs")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("finished"));
    }

    // Another program holds the write lock: recording goes off, and comes
    // back with everything queued once the lock is released.
    void lockedDatabase()
    {
        const QString path = tmp.filePath(QStringLiteral("locked/history.sqlite"));
        RunRecord record;
        record.setRetryInterval(100);
        QSignalSpy off(&record, &RunRecord::recordingOff);
        QSignalSpy on(&record, &RunRecord::recordingOn);
        QVERIFY(record.open(path));
        // The record must be on before the lock is taken, so the failure seen next is caused by
        // the lock alone.
        QVERIFY(on.wait(5000));

        // A second connection from this process stands in for the other program; BEGIN EXCLUSIVE
        // holds the write lock until COMMIT.
        auto other = std::make_unique<Reader>(path, QStringLiteral("locker"), false);
        QSqlQuery lock(other->db);
        QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(lock.lastError().text()));
        play(record, {"run locked.csv", "entry 0 k 1|||||Cu", "cmd while locked"});
        QVERIFY(off.wait(10000));
        QVERIFY2(off.first().first().toString().contains(QLatin1String("locked")),
                 qPrintable(off.first().first().toString()));
        // 1000 calls made while the lock is held, all of which must be written later.
        QVERIFY2(burstMs(record, 1000) < 1000, "recording calls wait for the lock");
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        // The query and then the connection are dropped, so no handle keeps the file or the lock.
        lock = QSqlQuery();
        other.reset();

        // The second recordingOn marks the recovery, after the one at open.
        QVERIFY(on.wait(10000));
        play(record, {"done 0 finished", "end finished"});
        QVERIFY(record.flush(10000));
        QCOMPARE(off.size(), 1);
        Reader r(path, QStringLiteral("unlocked"));
        QSqlQuery q(r.db);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM transcript")));
        QVERIFY(q.next());
        // One command played while locked, plus the 1000 from burstMs.
        QCOMPARE(q.value(0).toInt(), 1 + 1000);
        // The run's end and its one entry got through as well.
        QCOMPARE(dump(r.db).first(), QStringLiteral("run 1 locked.csv finished resumes=- entries=1"));
    }

    // The disk fills up: recording goes off once and the run goes on; with
    // room again the queued calls are written.
    void diskFull()
    {
        const QString mountPoint = tmp.filePath(QStringLiteral("tiny"));
        QVERIFY(QDir().mkpath(mountPoint));
        QProcess mount;
        // A 256 kB tmpfs gives a disk that fills within seconds; mounting it needs root, so the
        // test skips when that fails.
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                               QStringLiteral("size=256k"), QStringLiteral("tmpfs"), mountPoint});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (needs root): ")
                             + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
        // Lazy unmount on every exit path, even while the record's files are still open.
        const auto unmount = qScopeGuard([mountPoint] {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
        });
        const QString path = mountPoint + QStringLiteral("/history.sqlite");
        // Counts every commandSent call; all of them must be in the transcript at the end.
        int calls = 0;
        {
            RunRecord record;
            record.setRetryInterval(100);
            QSignalSpy off(&record, &RunRecord::recordingOff);
            QSignalSpy on(&record, &RunRecord::recordingOn);
            QVERIFY(record.open(path));
            QVERIFY(on.wait(5000));
            record.runStarted(QStringLiteral("full.csv"));
            const QString filler(1000, QLatin1Char('x'));
            bool full = false;
            // Batches of 100 commands of about 1 kB each, with a flush after each batch. The first
            // flush that fails means the disk is full. The loop allows 100 batches, about 10 MB,
            // so a 256 kB disk fills long before the cap.
            for (int batch = 0; batch < 100 && !full; ++batch) {
                for (int i = 0; i < 100; ++i, ++calls)
                    record.commandSent(QStringLiteral("%1 %2").arg(calls).arg(filler));
                full = !record.flush(5000);
            }
            QVERIFY2(full, "a 256 kB disk never filled up");
            QTRY_COMPARE_WITH_TIMEOUT(off.size(), 1, 5000);
            QVERIFY2(burstMs(record, 2000) < 1000, "recording calls wait for the full disk");
            // The 2000 calls made during the full disk count toward the total too.
            calls += 2000;
            // Several retries go by without another signal (waiting only to show that).
            QTest::qWait(500);
            QCOMPARE(off.size(), 1);

            QProcess grow;
            // Grows the tmpfs in place, giving room again without touching the files.
            grow.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=64m"), mountPoint});
            QVERIFY(grow.waitForFinished(10000) && grow.exitCode() == 0);
            // recordingOn fired once at open, so a count of two means recording came back.
            QTRY_COMPARE_WITH_TIMEOUT(on.size(), 2, 10000);
            record.runEnded(RunRecord::Finished);
            QVERIFY(record.flush(10000));
            QCOMPARE(off.size(), 1);
        }
        Reader r(path, QStringLiteral("full"));
        QCOMPARE(integrity(r.db), QStringLiteral("ok"));
        QSqlQuery q(r.db);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM transcript")));
        QVERIFY(q.next());
        // Every call, before and during the full disk, must reach the transcript.
        QCOMPARE(q.value(0).toInt(), calls);
    }
};

QTEST_GUILESS_MAIN(tst_RecordFaults)
#include "tst_recordfaults.moc"
