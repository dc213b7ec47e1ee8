/*
 * Tests for schema migration, refusal of foreign databases, the spill file and its import, bounded
 * open and close against a silent PostgreSQL server, the newest-run query behind the resume offer,
 * file hashing, attempts, beam losses and data quality, the durations cache, and the history
 * listing in text, CSV and JSON. Slots write through RunRecord into a fresh path from freshPath,
 * then read the result back through a separate Reader connection, RecordQuery or HistoryListing.
 * The helpers build schedules and fetch single values.
 */
#include "pravixversion.h"
#include "historylisting.h"
#include "recordquery.h"
#include "recordschema.h"
#include "recordspill.h"
#include "recordtestutil.h"
#include "runrecord.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <sys/stat.h>

using namespace recordtest;

namespace {

// Succeeds only if the file opened and every byte was written, replacing any earlier content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Table names from sqlite_master in sorted order; a failed query gives an empty list, because its
// result is not checked.
QStringList tables(const QSqlDatabase &db)
{
    QStringList names;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// The first column of the first row, or a null QVariant when the statement fails or returns no
// rows. In those cases callers get 0 from toInt and true from isNull.
QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

// Entry i gets holder Hi, sample Si+1, two empty fields, a four-digit data file and element Cu;
// entry 2 is H2, S3, Cu-0003.dat. Only entry 1 is marked not to execute, and only when there are
// three or more entries. Three entries give exec flags true, false, true, while two give true,
// true.
RecordedSchedule scheduleOf(const QString &file, int entries)
{
    RecordedSchedule s;
    s.file = file;
    for (int i = 0; i < entries; ++i)
        s.entries.append({i, i != 1 || entries < 3,
                          {QStringLiteral("H%1").arg(i), QStringLiteral("S%1").arg(i + 1), QString(), QString(),
                           QStringLiteral("Cu-%1.dat").arg(i + 1, 4, 10, QLatin1Char('0')), QStringLiteral("Cu")}});
    return s;
}

// The schema of the first version, as programs of that version wrote it.
const char *const version1Ddl[] = {
    "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)",
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at BIGINT NOT NULL, ended_at BIGINT, outcome TEXT,"
    " schedule_file TEXT NOT NULL, host TEXT NOT NULL, user_name TEXT NOT NULL,"
    " resumed_from BIGINT REFERENCES runs(id), entry_count INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX runs_started ON runs (started_at)",
    "CREATE TABLE entries (id INTEGER PRIMARY KEY, run_id BIGINT NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL, holder TEXT NOT NULL, sample TEXT NOT NULL, element TEXT NOT NULL,"
    " data_file TEXT NOT NULL, field_list TEXT NOT NULL, similarity_key TEXT NOT NULL,"
    " started_at BIGINT NOT NULL, ended_at BIGINT, outcome TEXT, error_text TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX entries_run ON entries (run_id)",
    "CREATE INDEX entries_element ON entries (element, run_id)",
    "CREATE INDEX entries_sample ON entries (sample, run_id)",
    "CREATE INDEX entries_holder ON entries (holder, run_id)",
    "CREATE INDEX entries_similar ON entries (similarity_key, ended_at)",
    "CREATE TABLE stages (id INTEGER PRIMARY KEY, entry_id BIGINT NOT NULL REFERENCES entries(id),"
    " stage INTEGER NOT NULL, name TEXT NOT NULL, started_at BIGINT NOT NULL, ended_at BIGINT)",
    "CREATE INDEX stages_entry ON stages (entry_id)",
    "CREATE TABLE prompts (id INTEGER PRIMARY KEY, run_id BIGINT NOT NULL REFERENCES runs(id),"
    " entry_id BIGINT REFERENCES entries(id), kind INTEGER NOT NULL, text TEXT NOT NULL,"
    " raised_at BIGINT NOT NULL, acknowledged_at BIGINT)",
    "CREATE INDEX prompts_run ON prompts (run_id)",
    "CREATE INDEX prompts_entry ON prompts (entry_id)",
    "CREATE TABLE transcript (id INTEGER PRIMARY KEY, run_id BIGINT NOT NULL REFERENCES runs(id),"
    " entry_id BIGINT REFERENCES entries(id), at BIGINT NOT NULL, direction TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX transcript_run ON transcript (run_id)",
    "CREATE INDEX transcript_entry ON transcript (entry_id)",
    "INSERT INTO schema_version VALUES (1, 1700000000000)",
    "INSERT INTO runs VALUES (1, 1700000000000, 1700000100000, 'finished', 'old.csv', 'bl', 'op', NULL, 1)",
    "INSERT INTO entries VALUES (1, 1, 0, 'H', 'OLD', 'Fe', 'Fe-0001.dat', '[\"H\",\"OLD\"]', 'k', 1700000000000,"
    " 1700000090000, 'finished', '')",
    "INSERT INTO stages VALUES (1, 1, 0, 'Initialize', 1700000000000, 1700000090000)",
};

} // namespace

class tst_RecordResume : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    // Counts the paths handed out, so each freshPath call names a new folder.
    int made = 0;

    QString freshPath()
    {
        // Pre-increment, so the first path is r1/history.sqlite. The folder is not created here,
        // and slots that write into it first make it with mkpath.
        return tmp.filePath(QStringLiteral("r%1/history.sqlite").arg(++made));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        keepDataHome(tmp);
    }

    // A record of the previous version is migrated where it lies: its runs
    // stay, the new tables and columns are there, and new runs record into them.
    void migratesPreviousVersionInPlace()
    {
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            // Closed at the end of the scope, before RunRecord opens the same file.
            Reader old(path, QStringLiteral("old"), false);
            QVERIFY2(old.db.isValid(), qPrintable(old.error));
            QSqlQuery q(old.db);
            for (const char *sql : version1Ddl)
                QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        }
        {
            RunRecord record;
            record.setSpillPath(tmp.filePath(QStringLiteral("unused-spill.sqlite")));
            QVERIFY(record.open(path));
            // Two scheduled entries, so the new run 2 must get two run_schedule rows.
            record.runStarted(scheduleOf(QStringLiteral("new.csv"), 2), false);
            // A one-entry schedule supplies the fields H0, S1, Cu-0001.dat and Cu.
            record.entryStarted(0, scheduleOf(QString(), 1).entries.first().fields, QStringLiteral("k"));
            record.entryEnded(0, RunRecord::Finished);
            record.runEnded(RunRecord::Finished);
            QVERIFY(record.flush(10000));
        }
        Reader r(path, QStringLiteral("migrated"));
        QCOMPARE(RecordSchema::version(r.db), RecordSchema::currentVersion);
        // The version 1 run keeps its id, file, outcome and single entry.
        QCOMPARE(dump(r.db).first(), QStringLiteral("run 1 old.csv finished resumes=- entries=1"));
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT stage FROM stages WHERE entry_id = 1")).toInt(), 0);
        // attempts does not exist in version 1, so 1 is the value the migration gives the old
        // entry.
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT attempts FROM entries WHERE id = 1")).toInt(), 1);
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT COUNT(*) FROM run_schedule WHERE run_id = 2")).toInt(), 2);
        // Tables added after version 1 now exist.
        QVERIFY(tables(r.db).contains(QStringLiteral("data_quality")));
        QVERIFY(tables(r.db).contains(QStringLiteral("beam_losses")));
        // The old run keeps no version; the new one has this program's.
        QVERIFY(scalar(r.db, QStringLiteral("SELECT pravix_version FROM runs WHERE id = 1")).isNull());
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT pravix_version FROM runs WHERE id = 2")).toString(),
                 QStringLiteral(PRAVIX_VERSION));
    }

    // Another program's database: refused with the database named, and left
    // exactly as it was (no tables, no journal mode).
    void foreignDatabaseRefused()
    {
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            Reader other(path, QStringLiteral("other"), false);
            QSqlQuery q(other.db);
            // The journal mode set here is checked below, so any change the record made to the
            // file would show.
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE shopping (item TEXT)")));
        }
        {
            RunRecord record;
            record.setSpillPath(tmp.filePath(QStringLiteral("foreign-spill.sqlite")));
            QSignalSpy off(&record, &RunRecord::recordingOff);
            QVERIFY(record.open(path));
            QVERIFY(off.wait(5000));
            const QString reason = off.first().first().toString();
            // The reason must say what is wrong and name the file.
            QVERIFY2(reason.contains(QLatin1String("not a Pravix history")) && reason.contains(path),
                     qPrintable(reason));
        }
        Reader r(path, QStringLiteral("foreign"));
        // Exactly one table remains, so nothing was created in the foreign file.
        QCOMPARE(tables(r.db), QStringList{QStringLiteral("shopping")});
        QCOMPARE(scalar(r.db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    }

    // The database fails until the end: what was recorded goes to the spill
    // file, and into the database at the next start.
    void spillAtCloseImportedOnNextStart()
    {
        const QString path = freshPath();
        const QString spillPath = tmp.filePath(QStringLiteral("spill/history-spill.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // A text file at the database path keeps the database unusable for the whole first
        // session.
        QVERIFY(writeFile(path, "not a database, and not for long\n"));
        {
            RunRecord record;
            record.setSpillPath(spillPath);
            QSignalSpy off(&record, &RunRecord::recordingOff);
            QVERIFY(record.open(path));
            QVERIFY(off.wait(5000));
            // A full run of two entries, a stage and a command, all played while the database
            // fails.
            play(record, {"run spilled.csv", "entry 0 k H1|S1|||Cu-0001.dat|Cu", "stage 0 2 Move Mono. and S. Holder",
                          "cmd MoveSHolderTo 1", "done 0 finished", "entry 1 k H2|S2|||Cu-0002.dat|Cu",
                          "done 1 failed EvErrStartXAFSMeas", "end finished"});
            // flush gives up after 500 ms; once the record is destroyed at the end of the scope,
            // the spill file must exist.
            QVERIFY(!record.flush(500));
        }
        QVERIFY2(QFileInfo(spillPath).isFile(), "no spill file was written");
        // With the garbage removed, the second open can create a real database for the import.
        QVERIFY(QFile::remove(path));

        RunRecord record;
        record.setSpillPath(spillPath);
        QSignalSpy imported(&record, &RunRecord::spillImported);
        QVERIFY(record.open(path));
        // spillImported announces that the spilled calls went into the database.
        QVERIFY(imported.wait(10000));
        QVERIFY(record.flush(10000));
        QVERIFY2(!QFileInfo::exists(spillPath), "the spill file stayed after its import");
        Reader r(path, QStringLiteral("imported"));
        const QStringList d = dump(r.db);
        // The spilled run becomes run 1 of the new database, with both entries.
        QCOMPARE(d.value(0), QStringLiteral("run 1 spilled.csv finished resumes=- entries=2"));
        QVERIFY2(d.contains(QStringLiteral("  command MoveSHolderTo 1")), qPrintable(d.join(QLatin1Char('\n'))));
        // The failure reason of the entry at position 1 is stored with its attempt.
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT reason FROM attempts a JOIN entries e ON e.id = a.entry_id"
                                             " WHERE e.position = 1")).toString(),
                 QStringLiteral("EvErrStartXAFSMeas"));
    }

    // A PostgreSQL host that accepts and never answers: opening gives up
    // within its connect timeout, and the end waits at most its limit, with
    // what was recorded spilled.
    void silentServerBoundsOpenAndClose()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt's PostgreSQL driver is missing (package libqt6sql6-psql)");
        QTcpServer silent;
        // Listens on a free local port and never writes a byte back, so a PostgreSQL client
        // connecting to it waits for a reply that never comes.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("postgresql://pravix@127.0.0.1:%1/history").arg(silent.serverPort());
        {
            QString why;
            // connect_timeout=2 is given as a query parameter of the connection URL.
            const auto t = RecordTarget::parse(url + QStringLiteral("?connect_timeout=2"), &why);
            QVERIFY2(t, qPrintable(why));
            QElapsedTimer clock;
            clock.start();
            const QSqlDatabase db = t->connect(QStringLiteral("silent"), false, &why);
            QVERIFY(!db.isValid());
            // Two seconds of timeout; the rest is allowance for a loaded machine.
            QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        }
        const QString spillPath = tmp.filePath(QStringLiteral("silent/history-spill.sqlite"));
        QElapsedTimer clock;
        {
            auto record = std::make_unique<RunRecord>();
            record->setSpillPath(spillPath);
            // The URL here has no connect_timeout, and open still succeeds though the server will
            // never answer.
            QVERIFY(record->open(url));
            play(*record, {"run silent.csv", "entry 0 k H|S|||Cu-0001.dat|Cu"});
            clock.start();
            // Destroying the record ends the session, and that is what the clock times.
            record.reset();
        }
        // 5 s in all bounds how long the end of the session may take.
        QVERIFY2(clock.elapsed() < 3000 + 2000, qPrintable(QString::number(clock.elapsed())));
        // The two played calls are spilled as one batch, tagged with the URL they were meant for.
        const QList<RecordSpill::Batch> batches = RecordSpill::read(spillPath, nullptr);
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches.first().ops.size(), 2);
        QCOMPARE(batches.first().target, url);
    }

    // An entry's start is in the database long before the next batch.
    void entryStartWrittenAtOnce()
    {
        const QString path = freshPath();
        RunRecord record;
        // A batch interval of 600000 keeps the regular batch from running during the test, so only
        // an immediate write of the entry start can pass the check.
        record.setBatchInterval(600000);
        QSignalSpy on(&record, &RunRecord::recordingOn);
        QVERIFY(record.open(path));
        QVERIFY(on.wait(5000));
        play(record, {"run now.csv", "entry 0 k H|S|||Cu-0001.dat|Cu"});
        Reader r(path, QStringLiteral("atonce"));
        // Polled for up to 10 s through a second connection.
        QTRY_COMPARE_WITH_TIMEOUT(scalar(r.db, QStringLiteral("SELECT COUNT(*) FROM entries")).toInt(), 1, 10000);
    }

    // The newest run and whether it needs a resume offer: one killed in its
    // second entry, and one interrupted by the operator.
    void newestRun_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addRow("killed") << true;
        QTest::addRow("interrupted") << false;
    }
    void newestRun()
    {
        QFETCH(bool, killed);
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString csv = QFileInfo(path).absolutePath() + QStringLiteral("/night.csv");
        // A real three-line file gives fileHash content to hash.
        QVERIFY(writeFile(csv, "H0,S1\nH1,S2\nH2,S3\n"));
        const RecordedSchedule schedule = scheduleOf(csv, 3);
        // before and after bracket every timestamp written in the first session.
        qint64 before = QDateTime::currentMSecsSinceEpoch();
        {
            RunRecord record;
            QVERIFY(record.open(path));
            record.runStarted(schedule, false);
            // Entry 0 finishes, entry 1 is skipped by its exec flag, and entry 2 starts, reaches
            // stage 2 and sends a command. In the killed row the run never ends.
            record.entryStarted(0, schedule.entries.at(0).fields, QStringLiteral("k"));
            record.stageStarted(0, 8, QStringLiteral("In Meas."));
            record.entryEnded(0, RunRecord::Finished);
            record.entryStarted(2, schedule.entries.at(2).fields, QStringLiteral("k"));
            record.stageStarted(2, 2, QStringLiteral("Move Mono. and S. Holder"));
            record.commandSent(QStringLiteral("MoveSHolderTo 2"));
            if (!killed)
                record.runEnded(RunRecord::Interrupted);
            QVERIFY(record.flush(10000));
        }
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        RunRecord record;
        QSignalSpy read(&record, &RunRecord::newestRunRead);
        QVERIFY(record.open(path));
        // The answer comes as newestRunRead: a success flag, then the NewestRun value.
        record.requestNewestRun();
        QVERIFY(read.wait(10000));
        QVERIFY(read.first().at(0).toBool());
        const auto n = read.first().at(1).value<RecordQuery::NewestRun>();
        // A run without an end has an empty outcome; the interrupted row stores interrupted.
        QCOMPARE(n.outcome, killed ? QString() : QStringLiteral("interrupted"));
        QVERIFY(n.needsResumeOffer());
        QCOMPARE(n.file, csv);
        // entryNumber counts from 1, so position 2 gives 3, and S3 is that entry's sample.
        QCOMPARE(n.entryNumber, 3);
        QCOMPARE(n.sample, QStringLiteral("S3"));
        QCOMPARE(n.stage, 2);
        QCOMPARE(n.stageName, QStringLiteral("Move Mono. and S. Holder"));
        // The time of the newest recorded step lies between the two clocks taken around the first
        // session.
        QVERIFY2(n.at.toMSecsSinceEpoch() >= before && n.at.toMSecsSinceEpoch() <= after,
                 qPrintable(n.at.toString(Qt::ISODateWithMs)));
        QCOMPARE(n.hash, RunRecord::fileHash(csv));
        // The hash is a 64-character string.
        QCOMPARE(n.hash.size(), 64);
        // The stored schedule comes back whole: three entries with their exec flags, positions and
        // fields.
        QCOMPARE(n.schedule.size(), 3);
        QCOMPARE(n.schedule.at(1).exec, false);
        QCOMPARE(n.schedule.at(2).position, 2);
        QCOMPARE(n.schedule.at(2).fields, schedule.entries.at(2).fields);

        // Declined: marked "abandoned", and no offer again.
        record.markAbandoned(n.runId);
        QVERIFY(record.flush(10000));
        read.clear();
        record.requestNewestRun();
        QVERIFY(read.wait(10000));
        const auto again = read.first().at(1).value<RecordQuery::NewestRun>();
        QCOMPARE(again.outcome, QStringLiteral("abandoned"));
        // Once abandoned, the same run no longer needs an offer.
        QVERIFY(!again.needsResumeOffer());
    }

    // A FIFO as the schedule file: no hash, and nothing blocks.
    void hashOfRegularFilesOnly()
    {
        const QString fifo = tmp.filePath(QStringLiteral("fifo.csv"));
        // Opening a named pipe for reading blocks until a writer appears, so fileHash must
        // recognise it without reading and return an empty string.
        QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QCOMPARE(RunRecord::fileHash(fifo), QString());
        // A directory gives an empty string too.
        QCOMPARE(RunRecord::fileHash(tmp.path()), QString());
        const QString plain = tmp.filePath(QStringLiteral("abc.csv"));
        QVERIFY(writeFile(plain, "abc"));
        // A fixed expected digest for the three bytes abc pins both the algorithm and its text
        // form.
        QCOMPARE(RunRecord::fileHash(plain),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // Retakes, a beam loss, the data check and a failed entry, as stored.
    void attemptsLossesAndQuality()
    {
        const QString path = freshPath();
        {
            RunRecord record;
            QVERIFY(record.open(path));
            // The third argument 0.01 is stored as the run's time_scale, checked at the end.
            record.runStarted(scheduleOf(QStringLiteral("a.csv"), 2), false, 0.01);
            record.entryStarted(0, scheduleOf(QString(), 1).entries.first().fields, QStringLiteral("k"));
            // Each retake closes an attempt. The first retake ends attempt 1, the loss falls in
            // attempt 2, the second retake ends attempt 2, and the data check and failure belong
            // to attempt 3.
            record.entryRetaken(0, QStringLiteral("the measurement program restarted"));
            record.beamLost(12.3);
            record.beamSpoiled(0);
            record.beamBack();
            record.entryRetaken(0, QStringLiteral("beam lost"));
            DataQualityRecord q;
            q.file = QStringLiteral("/data/Cu-0001.dat");
            q.e0 = 8979.5;
            q.edgeStep = 0.004;
            // noise is left unset and must read back as NULL.
            q.dropouts = 0;
            q.glitches = 2;
            q.verdict = QStringLiteral("poor");
            q.reasons = QStringList{QStringLiteral("edge step 0.004: too small (dilute sample?)")};
            record.dataChecked(0, 0, q);
            record.entryEnded(0, RunRecord::Failed, QStringLiteral("EvErrStartXAFSMeas"));
            record.runEnded(RunRecord::Finished);
            QVERIFY(record.flush(10000));
        }
        Reader r(path, QStringLiteral("attempts"));
        QSqlQuery q(r.db);
        QVERIFY(q.exec(QStringLiteral("SELECT attempt, outcome, reason FROM attempts ORDER BY id")));
        QStringList attempts;
        while (q.next())
            attempts << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        QCOMPARE(attempts, (QStringList{QStringLiteral("1 retaken the measurement program restarted"),
                                        QStringLiteral("2 retaken beam lost"),
                                        QStringLiteral("3 failed EvErrStartXAFSMeas")}));
        // ended_at is filled because beamBack followed the loss.
        QVERIFY(q.exec(QStringLiteral("SELECT current_ma, attempt, ended_at IS NOT NULL FROM beam_losses")) && q.next());
        QCOMPARE(q.value(0).toDouble(), 12.3);
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(q.value(2).toBool());
        QVERIFY(q.exec(QStringLiteral("SELECT attempt, file, e0, edge_step, noise, glitches, verdict, reasons"
                                      " FROM data_quality")) && q.next());
        // The check was made during attempt 3, so its row carries that number.
        QCOMPARE(q.value(0).toInt(), 3);
        QCOMPARE(q.value(1).toString(), QStringLiteral("/data/Cu-0001.dat"));
        QCOMPARE(q.value(2).toDouble(), 8979.5);
        QVERIFY(q.value(4).isNull());
        QCOMPARE(q.value(5).toInt(), 2);
        QCOMPARE(q.value(6).toString(), QStringLiteral("poor"));
        // The verdict is copied onto the entry row as well.
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT data_verdict FROM entries")).toString(), QStringLiteral("poor"));
        QCOMPARE(scalar(r.db, QStringLiteral("SELECT time_scale FROM runs")).toDouble(), 0.01);
        // The entry's final failure is listed among run 1's failed entries.
        QCOMPARE(RecordQuery::failedEntries(r.db, 1).size(), 1);
    }

    // Durations come from the record's thread into a cache, and scaled runs
    // (the demo, rehearsals) and retaken entries never feed them.
    void durationsFromRealRunsOnly()
    {
        const QString path = freshPath();
        RunRecord record;
        QVERIFY(record.open(path));
        // Three runs with time scales 0.01, -1.0 and 1.0, each with one entry finished at once and
        // one retaken first, all under key. Only the first entries of the -1.0 and 1.0 runs count,
        // which leaves 2 durations.
        for (double scale : {0.01, -1.0, 1.0}) {
            record.runStarted(scheduleOf(QStringLiteral("d.csv"), 1), false, scale);
            record.entryStarted(0, {}, QStringLiteral("key"));
            record.entryEnded(0, RunRecord::Finished);
            record.entryStarted(1, {}, QStringLiteral("key"));
            record.entryRetaken(1, QStringLiteral("again"));
            record.entryEnded(1, RunRecord::Finished);
            record.runEnded(RunRecord::Finished);
        }
        QVERIFY(record.flush(10000));
        QSignalSpy changed(&record, &RunRecord::durationsChanged);
        // The first lookup comes back empty; the filled cache is announced later by
        // durationsChanged.
        QVERIFY(record.cachedDurations({QStringLiteral("key")}).isEmpty());
        QVERIFY(changed.wait(10000));
        QCOMPARE(record.cachedDurations({QStringLiteral("key")}).value(QStringLiteral("key")).size(), 2);
    }

    // Durations asked of a record whose tables are not there yet (the worker
    // has not migrated it) fail quietly: no statement runs unprepared, which
    // printed "Parameter count mismatch" once per entry.
    void durationsOfAnEmptyRecordSayNothing()
    {
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            // Opening a connection leaves an SQLite file with no tables.
            Reader empty(path, QStringLiteral("empty"), false);
            QVERIFY(empty.db.isValid());
        }
        QString error;
        {
            Reader r(path, QStringLiteral("emptyread"));
            // The lookup must return nothing for a and report the missing table through error.
            QVERIFY(RecordQuery::measuredDurations(r.db, {QStringLiteral("a"), QStringLiteral("b")}, 20, &error)
                        .value(QStringLiteral("a"))
                        .isEmpty());
        }
        QVERIFY2(error.contains(QLatin1String("no such table")), qPrintable(error));
        // The error must come from the missing table, not from a statement run unprepared.
        QVERIFY2(!error.contains(QLatin1String("mismatch")), qPrintable(error));
    }

    // The listing for the shell in its three formats.
    void listing()
    {
        const QString path = freshPath();
        {
            RunRecord record;
            QVERIFY(record.open(path));
            // Three runs: first finishes both entries; second, at time scale 0.5, fails entry 0;
            // third is left open at stage 7 of entry 0.
            record.runStarted(scheduleOf(QStringLiteral("first.csv"), 2), false);
            play(record, {"entry 0 k H1|S1|||Cu-0001.dat|Cu", "done 0 finished", "entry 1 k H2|S2|||Cu-0002.dat|Cu",
                          "done 1 finished", "end finished"});
            record.runStarted(scheduleOf(QStringLiteral("second.csv"), 2), false, 0.5);
            play(record, {"entry 0 k H1|S1|||Cu-0001.dat|Cu", "done 0 failed EvErrChangerMove: stuck, badly",
                          "entry 1 k H2|S2|||Cu-0002.dat|Cu", "done 1 finished", "end finished"});
            record.runStarted(scheduleOf(QStringLiteral("third.csv"), 2), false);
            play(record, {"entry 0 k H1|S1|||Cu-0001.dat|Cu", "stage 0 7 Measuring Dark"});
            QVERIFY(record.flush(10000));
        }
        Reader r(path, QStringLiteral("listing"));
        // A limit of 2 returns the two newest runs, newest first, so first.csv is left out.
        const QList<RecordQuery::RunSummary> runs = RecordQuery::recentRuns(r.db, 2);
        QCOMPARE(runs.size(), 2);

        QString text;
        QTextStream t(&text);
        HistoryListing::writeText(runs, t);
        t.flush();
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line per run, plus one indented line for the second run's failed entry.
        QCOMPARE(lines.size(), 3);
        // Position 0 is shown as entry 1.
        QVERIFY2(lines.at(0).contains(QLatin1String("not ended  0/2 done  third.csv  (at entry 1, stage Measuring Dark)")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(QLatin1String("finished  1/2 done  second.csv  (simulated, time scale 0.5)")),
                 qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("    entry 1 (S1) failed: EvErrChangerMove: stuck, badly"));

        QString csv;
        QTextStream c(&csv);
        HistoryListing::writeCsv(runs, c);
        c.flush();
        // CSV rows end in CRLF: a header, then one row per run.
        const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows.at(0).startsWith(QLatin1String("run,started,ended,outcome,done,total,")));
        // The failure text with a comma is quoted as a single field; 0.5 is the time scale column.
        QVERIFY2(rows.at(2).endsWith(QLatin1String(",0.5,,\"1 (S1) failed: EvErrChangerMove: stuck, badly\",,")),
                 qPrintable(rows.at(2)));

        QString json;
        QTextStream j(&json);
        HistoryListing::writeJson(runs, j);
        j.flush();
        QJsonParseError error;
        const QJsonArray a = QJsonDocument::fromJson(json.toUtf8(), &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(a.size(), 2);
        // The open run's outcome is a JSON null.
        QVERIFY(a.at(0).toObject().value(QStringLiteral("outcome")).isNull());
        QCOMPARE(a.at(0).toObject().value(QStringLiteral("endEntry")).toInt(), 1);
        QCOMPARE(a.at(0).toObject().value(QStringLiteral("endStage")).toString(), QStringLiteral("Measuring Dark"));
        const QJsonObject second = a.at(1).toObject();
        QCOMPARE(second.value(QStringLiteral("done")).toInt(), 1);
        QCOMPARE(second.value(QStringLiteral("total")).toInt(), 2);
        const QJsonObject failed = second.value(QStringLiteral("failed")).toArray().first().toObject();
        QCOMPARE(failed.value(QStringLiteral("entry")).toInt(), 1);
        QCOMPARE(failed.value(QStringLiteral("reason")).toString(), QStringLiteral("EvErrChangerMove: stuck, badly"));

        // The shell's front end: an empty record lists nothing, an unreadable one exits 2.
        QString out;
        QString err;
        QTextStream o(&out);
        QTextStream e(&err);
        // Listing the written record exits 0, while a path whose folder does not exist exits 2.
        QCOMPARE(HistoryListing::run(path, 1, HistoryListing::Json, o, e), 0);
        QCOMPARE(HistoryListing::run(tmp.filePath(QStringLiteral("none/history.sqlite")), 1, HistoryListing::Text, o, e),
                 2);
    }

    // A run cut off and then resumed to its end lists with the run that
    // resumed it and how that ended, never as "not ended"; stored texts
    // with control characters are escaped in the text listing.
    void listingOfResumedAndHostileRuns()
    {
        const QString path = freshPath();
        // A sample name carrying an escape sequence and a newline.
        const QString esc = QStringLiteral("S\x1b[2Jx\ny");
        {
            RunRecord record;
            QVERIFY(record.open(path));
            // The first run's file name holds a raw ESC, and the run stops during entry 1 without
            // an end.
            record.runStarted(scheduleOf(QStringLiteral("cut\x1b.csv"), 2), false);
            play(record, {"entry 0 k H1|S1|||Cu-0001.dat|Cu", "done 0 finished", "entry 1 k H2|S2|||Cu-0002.dat|Cu"});
            QVERIFY(record.flush(10000));
            // A second run, marked as resuming the first; the listing must name run 1 as its
            // source.
            record.runStarted(scheduleOf(QStringLiteral("cut.csv"), 2), true, -1, 1);
            record.entryStarted(1, {QStringLiteral("H2"), esc, QString(), QString(), QStringLiteral("d.dat"),
                                    QStringLiteral("Cu")},
                                QStringLiteral("k"));
            // A reason holding an ESC-led sequence ended by BEL.
            record.entryEnded(1, RunRecord::Failed, QStringLiteral("bad\x1b]0;title\x07 reason"));
            record.runEnded(RunRecord::Finished);
            QVERIFY(record.flush(10000));
        }
        Reader r(path, QStringLiteral("resumedlisting"));
        const QList<RecordQuery::RunSummary> runs = RecordQuery::recentRuns(r.db, 5);
        QCOMPARE(runs.size(), 2);
        QString text;
        QTextStream t(&text);
        HistoryListing::writeText(runs, t);
        t.flush();
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The resuming run lists first with its failure line. The cut run follows as resumed in
        // run 2, with that run's outcome and its own 1/2 done.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).contains(QLatin1String("finished  0/1 done  cut.csv")), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).contains(QLatin1String("(resumes run 1)")), qPrintable(lines.at(0)));
        // Control characters are written as \x and two hex digits, and newline as \n, so no
        // terminal sequence gets through.
        QCOMPARE(lines.at(1), QStringLiteral("    entry 2 (S\\x1b[2Jx\\ny) failed: bad\\x1b]0;title\\x07 reason"));
        QVERIFY2(lines.at(2).contains(QLatin1String("resumed in run 2 (finished)  1/2 done  cut\\x1b.csv")),
                 qPrintable(lines.at(2)));
        // Every character in the text is printable or a line break.
        for (const QChar c : std::as_const(text))
            QVERIFY2(c >= QLatin1Char(' ') || c == QLatin1Char('\n'), "a control character went out raw");
    }

    // A FIFO, a folder or a device is never opened as the record: the
    // listing says so at once instead of waiting for a writer.
    void listingRefusesWhatIsNoFile()
    {
        const QString fifo = tmp.filePath(QStringLiteral("fifo.sqlite"));
        // A separate FIFO name from the fifo.csv made earlier in the same directory.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // A FIFO, the temporary directory and a character device: each must exit 2 with not a
        // regular file on the error stream.
        for (const QString &path : {fifo, tmp.path(), QStringLiteral("/dev/zero")}) {
            QString out, err;
            QTextStream o(&out), e(&err);
            QCOMPARE(HistoryListing::run(path, 5, HistoryListing::Text, o, e), 2);
            // Flushed so err holds the message before it is searched.
            e.flush();
            QVERIFY2(err.contains(QLatin1String("not a regular file")), qPrintable(err));
        }
    }
};

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_RecordResume)
#include "tst_recordresume.moc"
