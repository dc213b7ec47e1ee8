/*
 * Feeds scripted recording calls into RunRecord against a SQLite file and a PostgreSQL database.
 * It then reads the record back with the recordtest helpers (play, dump, timeFaults, Reader) and
 * compares it with expected text lines. initTestCase starts one PgCluster for the whole case. Each
 * data row asks freshDb for a new, empty database, and PostgreSQL rows skip when the cluster did
 * not start. The tests cover round trips, a NUL character, duration lookups, a schema version
 * above the known one, and where the PostgreSQL password may come from. The password environment
 * is set in initTestCase and changed per row only in postgresPassword, which restores it with a
 * scope guard.
 */
#include "recordschema.h"
#include "recordtestutil.h"
#include "runrecord.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace recordtest;

class tst_RunRecord : public QObject
{
    Q_OBJECT

private:
    // Holds the SQLite files, the data home and the pgpass files; it lives as long as the test
    // object, so every row's files stay until the end.
    QTemporaryDir tmp;
    PgCluster pg;
    // False makes every PostgreSQL row skip, with pgWhy as the reason.
    bool pgUp = false;
    QString pgWhy;
    // Counts freshDb calls so that each call gets a new name: the third call gives
    // record3/history.sqlite or database record_3.
    int databases = 0;

    // A fresh, empty record of the backend; skips when PostgreSQL is not there.
    QString freshDb(const QString &backend)
    {
        // Counted for SQLite too, so names never repeat across backends.
        ++databases;
        if (backend == QLatin1String("sqlite"))
            return tmp.filePath(QStringLiteral("record%1/history.sqlite").arg(databases));
        // An empty string tells FRESH_DB to skip the row.
        if (!pgUp)
            return QString();
        QString why;
        const QString url = pg.createDatabase(QStringLiteral("record_%1").arg(databases), &why);
        // A failed creation also returns empty and so also skips; its reason is only warned here,
        // while the skip message shows pgWhy.
        if (url.isEmpty())
            qWarning("cannot create a PostgreSQL database: %s", qPrintable(why));
        return url;
    }

    // Adds the rows "<name>/sqlite" and "<name>/postgresql"; the calling _data function must
    // declare the backend column first.
    static void addBackends(const char *name)
    {
        QTest::addRow("%s/sqlite", name) << QStringLiteral("sqlite");
        QTest::addRow("%s/postgresql", name) << QStringLiteral("postgresql");
    }

// A macro because QSKIP must return from the test function itself; it also declares var in the
// caller's scope for later use.
#define FRESH_DB(var, backend)                                                                          \
    const QString var = freshDb(backend);                                                               \
    if (var.isEmpty())                                                                                  \
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster for this test: ") + pgWhy));

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        recordtest::keepDataHome(tmp);
        // The password reaches libpq only through the environment.
        qunsetenv("PGPASSWORD");
        // Points at a path inside tmp that this file never writes, so only the pgpass file written
        // later can supply a password.
        qputenv("PGPASSFILE", QFile::encodeName(tmp.filePath(QStringLiteral("no-pgpass"))));
        pgUp = pg.start(&pgWhy);
        if (!pgUp)
            qWarning("PostgreSQL tests will be skipped: %s", qPrintable(pgWhy));
        else
            qputenv("PGPASSWORD", pg.password.toUtf8());
    }
    void cleanupTestCase() { pg.stop(); }

    // A run fed through the recording calls reads back as it was fed.
    void readsBackAsFed_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");

        // Each line is one recording call for play. The stage line repeated below checks that
        // repeats collapse into a single row.
        const QStringList twoEntries = {
            "run /data/cu-foil.csv",
            "cmd SelectAtom 29",  // before the first entry: the run's own line
            "entry 0 Cu/K/quick 1|S-1|first|ref|cu1.dat|Cu|K",
            "stage 0 0 Initialize",
            "prompt 0 Change the ion chamber gases",
            "prompt 1 Change the mirror mode",
            "stage 0 1 Selecting Edge",
            "ack 1",
            "ack 0",
            "cmd SelectAtom 29",
            "cmd SelectEdge 0",
            "event Zoltrec>Orvex _ChangedIsBusy 1",
            "stage 0 2 Move Mono. and S. Holder",
            "stage 0 2 Move Mono. and S. Holder",  // named on every tick: one row
            "stage 0 8 In Meas.",
            "event Zoltrec>Orvex EvEndMeas",
            "stage 0 9 One Meas. End",
            "done 0 finished",
            "entry 1 Fe/K/step 2|S-2|second||fe1.dat|Fe|K",
            "stage 1 0 Initialize",
            "stage 1 8 In Meas.",
            "done 1 finished",
            "end finished",
        };
        // The first cmd, sent before any entry, shows at run level with one space. Inside an
        // entry, stages come in stage order, then prompts, commands and events. The columns line
        // takes fields 1, 2, 6 and 5 of the pipe list: "1|S-1|first|ref|cu1.dat|Cu|K" gives
        // "1|S-1|Cu|cu1.dat". Prompts read as acked whatever the order of the ack calls.
        const QStringList twoEntriesRead = {
            "run 1 /data/cu-foil.csv finished resumes=- entries=2",
            " command SelectAtom 29",
            " entry 0 Cu/K/quick 1|S-1|first|ref|cu1.dat|Cu|K finished ",
            "  columns 1|S-1|Cu|cu1.dat",
            "  stage 0 Initialize",
            "  stage 1 Selecting Edge",
            "  stage 2 Move Mono. and S. Holder",
            "  stage 8 In Meas.",
            "  stage 9 One Meas. End",
            "  prompt 0 Change the ion chamber gases acked",
            "  prompt 1 Change the mirror mode acked",
            "  command SelectAtom 29",
            "  command SelectEdge 0",
            "  event Zoltrec>Orvex _ChangedIsBusy 1",
            "  event Zoltrec>Orvex EvEndMeas",
            " entry 1 Fe/K/step 2|S-2|second||fe1.dat|Fe|K finished ",
            "  columns 2|S-2|Fe|fe1.dat",
            "  stage 0 Initialize",
            "  stage 8 In Meas.",
        };

        // The cmd after "end error" falls outside any run and must not appear. The resume starts a
        // second run that re-measures entry 1.
        const QStringList errorAndResume = {
            "run a.csv",
            "entry 0 k0 1||||d0|Cu|K",
            "stage 0 8 In Meas.",
            "done 0 finished",
            "entry 1 k1 2||||d1|Cu|K",
            "stage 1 8 In Meas.",
            "fault 1 EvErrRemote: shutter closed",
            "event Zoltrec>Orvex EvErrStartXAFSMeas no beam",
            "done 1 error EvErrStartXAFSMeas: no beam",
            "end error",
            "cmd between runs is not kept",
            "resume a.csv",
            "entry 1 k1 2||||d1|Cu|K",
            "stage 1 0 Initialize",
            "done 1 finished",
            "end finished",
        };
        // The fault text and the done text of entry 1 are joined by a newline in its outcome. Run
        // 2 shows resumes=1, pointing at run 1, and counts only its own entry.
        const QStringList errorAndResumeRead = {
            "run 1 a.csv error resumes=- entries=2",
            " entry 0 k0 1||||d0|Cu|K finished ",
            "  columns 1||Cu|d0",
            "  stage 8 In Meas.",
            " entry 1 k1 2||||d1|Cu|K error EvErrRemote: shutter closed\nEvErrStartXAFSMeas: no beam",
            "  columns 2||Cu|d1",
            "  stage 8 In Meas.",
            "  event Zoltrec>Orvex EvErrStartXAFSMeas no beam",
            "run 2 a.csv finished resumes=1 entries=1",
            " entry 1 k1 2||||d1|Cu|K finished ",
            "  columns 2||Cu|d1",
            "  stage 0 Initialize",
        };

        // The operator stops during a measurement: the running entry, its
        // open stage and its open prompt stay as they were left.
        const QStringList stopped = {
            "run b.csv",
            "entry 0 k 1||||d|Ni|K",
            "stage 0 0 Initialize",
            "prompt 2 Change the monochromator mode",
            "stage 0 7 Measuring Dark",
            "end stopped",
        };
        // Without a done call the entry reads as stopped, taken from the run's end. A prompt never
        // acked reads as open.
        const QStringList stoppedRead = {
            "run 1 b.csv stopped resumes=- entries=1",
            " entry 0 k 1||||d|Ni|K stopped ",
            "  columns 1||Ni|d",
            "  stage 0 Initialize",
            "  stage 7 Measuring Dark",
            "  prompt 2 Change the monochromator mode open",
        };

        // Texts that a careless writer would split, truncate or run as SQL.
        const QStringList awkward = {
            "run /home/op/「試料」, 2 \"quoted\".csv",
            "entry 0 x');DROP a,b|\"c\"|改行\n||%_|Cu",
            "cmd SetXafsMeasComment it's 100% done; DROP TABLE transcript",
            "end finished",
        };
        // The entry key is "x');DROP". Its fields are a,b / "c" / 改行\n / empty / %_ / Cu, so the
        // columns line is "a,b|\"c\"|Cu|%_". Commas, quotes, newlines, SQL text and LIKE wildcards
        // must all survive unchanged.
        const QStringList awkwardRead = {
            "run 1 /home/op/「試料」, 2 \"quoted\".csv finished resumes=- entries=1",
            " entry 0 x');DROP a,b|\"c\"|改行\n||%_|Cu finished ",
            "  columns a,b|\"c\"|Cu|%_",
            "  command SetXafsMeasComment it's 100% done; DROP TABLE transcript",
        };

        // Every script runs once per backend with the same expected lines.
        for (const char *backend : {"sqlite", "postgresql"}) {
            const QString b = QString::fromLatin1(backend);
            QTest::addRow("two entries/%s", backend) << b << twoEntries << twoEntriesRead;
            QTest::addRow("error and resume/%s", backend) << b << errorAndResume << errorAndResumeRead;
            QTest::addRow("stopped/%s", backend) << b << stopped << stoppedRead;
            QTest::addRow("awkward texts/%s", backend) << b << awkward << awkwardRead;
        }
    }
    void readsBackAsFed()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        FRESH_DB(historyDb, backend);

        // from and to bracket the whole recording, so timeFaults can check every stored time
        // against them.
        const qint64 from = QDateTime::currentMSecsSinceEpoch();
        {
            RunRecord record;
            QSignalSpy off(&record, &RunRecord::recordingOff);
            QVERIFY2(record.open(historyDb), qPrintable(record.lastError()));
            play(record, script);
            // On failure the message shows the first recordingOff reason if one was emitted.
            QVERIFY2(record.flush(10000), off.isEmpty() ? "not written" : qPrintable(off.first().first().toString()));
            // Even a successful flush must not have switched recording off along the way.
            QVERIFY(off.isEmpty());
        }
        const qint64 to = QDateTime::currentMSecsSinceEpoch();
        // Opened only after the RunRecord's scope has ended.
        Reader r(historyDb, QStringLiteral("readback"));
        QVERIFY2(r.db.isValid(), qPrintable(r.error));
        const QStringList got = dump(r.db);
        const QStringList faults = timeFaults(r.db, from, to);
        // The full dump is printed because QCOMPARE on lists reports only the first difference.
        if (got != expected)
            qWarning("read back:\n%s", qPrintable(got.join(QLatin1Char('\n'))));
        QCOMPARE(got, expected);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A NUL character from the wire cannot be stored in PostgreSQL text; it
    // must not hold up the batch (and all later ones) for ever.
    void nulCharacterDoesNotBlockRecording_data()
    {
        QTest::addColumn<QString>("backend");
        addBackends("nul");
    }
    void nulCharacterDoesNotBlockRecording()
    {
        QFETCH(QString, backend);
        FRESH_DB(historyDb, backend);
        {
            RunRecord record;
            QSignalSpy off(&record, &RunRecord::recordingOff);
            QVERIFY(record.open(historyDb));
            record.runStarted(QStringLiteral("n.csv"));
            // The NUL sits inside the event text; the command sent after it must still be stored.
            record.eventReceived(QStringLiteral("Zoltrec>Orvex bad") + QChar(0) + QStringLiteral("byte"));
            record.commandSent(QStringLiteral("after"));
            record.runEnded(RunRecord::Finished);
            QVERIFY(record.flush(10000));
            QVERIFY(off.isEmpty());
        }
        Reader r(historyDb, QStringLiteral("nul"));
        // The NUL reads back as U+FFFD, and the later command follows it in the same run.
        QCOMPARE(dump(r.db), QStringList({"run 1 n.csv finished resumes=- entries=0",
                                   QStringLiteral(" event Zoltrec>Orvex bad\uFFFDbyte"), " command after"}));
    }

    // The plan's median reads measured durations of similar entries: only
    // finished ones, of the same key, newest first, at most limit.
    void durations_data()
    {
        QTest::addColumn<QString>("backend");
        addBackends("durations");
    }
    void durations()
    {
        QFETCH(QString, backend);
        FRESH_DB(historyDb, backend);
        RunRecord record;
        QVERIFY(record.open(historyDb));
        // The run start and flush make RunRecord create the tables and run 1, which the inserted
        // rows refer to through run_id 1.
        record.runStarted(QStringLiteral("schema only"));
        QVERIFY(record.flush(10000));
        {
            // A separate connection, "fill", writes entries directly with chosen start and end
            // times in milliseconds.
            const QSqlDatabase db = RecordTarget::parse(historyDb)->connect(QStringLiteral("fill"), false, nullptr);
            QVERIFY(db.isValid());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO entries (run_id, position, holder, sample, element,"
                                             " data_file, field_list, similarity_key, started_at, ended_at, outcome)"
                                             " VALUES (1, 0, '', '', '', '', '[]', ?, ?, ?, ?)")));
            struct Row { const char *key; qint64 start; qint64 end; const char *outcome; };
            // Durations are (ended_at - started_at) / 1000 seconds: 61000 - 1000 gives 60.0.
            const Row rows[] = {
                {"Cu", 1000, 61000, "finished"},   // 60 s, oldest
                {"Cu", 100000, 190000, "finished"}, // 90 s
                {"Cu", 200000, 230000, "error"},    // not a measured duration
                {"Fe", 300000, 310000, "finished"},
                {"Cu", 400000, 445500, "finished"}, // 45.5 s, newest
            };
            for (const Row &r : rows) {
                q.addBindValue(QString::fromLatin1(r.key));
                q.addBindValue(r.start);
                q.addBindValue(r.end);
                q.addBindValue(QString::fromLatin1(r.outcome));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        // Cu newest first: 445500 - 400000 = 45.5, then 90.0, then 60.0; the error row is left
        // out. A limit of 2 keeps the two newest.
        QCOMPARE(record.durations(QStringLiteral("Cu"), 10), QList<double>({45.5, 90.0, 60.0}));
        QCOMPARE(record.durations(QStringLiteral("Cu"), 2), QList<double>({45.5, 90.0}));
        // An unknown key gives an empty list, not an error.
        QCOMPARE(record.durations(QStringLiteral("Zn"), 10), QList<double>());
        // The list overload returns one list per key with the limit applied to each: Fe's single
        // row is 310000 - 300000 = 10.0.
        const auto both = record.durations(QStringList{"Cu", "Fe"}, 1);
        QCOMPARE(both.value(QStringLiteral("Cu")), QList<double>({45.5}));
        QCOMPARE(both.value(QStringLiteral("Fe")), QList<double>({10.0}));
    }

    // A record written by a newer program is read, never written or migrated.
    void newerSchemaOpensReadOnly_data()
    {
        QTest::addColumn<QString>("backend");
        addBackends("newer");
    }
    void newerSchemaOpensReadOnly()
    {
        QFETCH(QString, backend);
        FRESH_DB(historyDb, backend);
        {
            RunRecord record;
            QVERIFY(record.open(historyDb));
            play(record, {"run old.csv", "end finished"});
            QVERIFY(record.flush(10000));
        }
        {
            QSqlDatabase db = RecordTarget::parse(historyDb)->connect(QStringLiteral("bump"), false, nullptr);
            QSqlQuery q(db);
            // Version 99 plus an unknown table stand for a record written by a newer program.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (99, 0)")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE from_the_future (x INTEGER)")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bump"));

        RunRecord record;
        QSignalSpy off(&record, &RunRecord::recordingOff);
        QSignalSpy on(&record, &RunRecord::recordingOn);
        // open still returns true; the read-only state is reported afterwards through
        // recordingOff.
        QVERIFY(record.open(historyDb));
        QVERIFY(off.wait(10000));
        QVERIFY2(off.first().first().toString().contains(QLatin1String("read-only")),
                 qPrintable(off.first().first().toString()));
        QVERIFY(record.isReadOnly());
        play(record, {"run new.csv", "entry 0 k 1|||||Cu", "end finished"});
        // flush succeeds at once, and the dropped calls emit neither a second recordingOff nor
        // recordingOn.
        QVERIFY(record.flush(5000));  // nothing to write: the calls are dropped
        QCOMPARE(off.size(), 1);
        QVERIFY(on.isEmpty());

        Reader r(historyDb, QStringLiteral("newer"));
        // Neither the version nor the rows change: the new run is not stored.
        QCOMPARE(RecordSchema::version(r.db), 99);
        QCOMPARE(dump(r.db), QStringList({"run 1 old.csv finished resumes=- entries=0"}));
    }

    // The password comes from the environment or .pgpass, never from the value.
    void postgresPassword_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addRow("PGPASSWORD") << "env";
        QTest::addRow(".pgpass") << "pgpass";
        QTest::addRow("none") << "none";
    }
    void postgresPassword()
    {
        QFETCH(QString, source);
        FRESH_DB(historyDb, QStringLiteral("postgresql"));
        // Saved so that the guard can restore the value initTestCase set.
        const QByteArray saved = qgetenv("PGPASSWORD");
        qunsetenv("PGPASSWORD");
        const QString pgpass = tmp.filePath(QStringLiteral("pgpass"));
        if (source == QLatin1String("env")) {
            qputenv("PGPASSWORD", pg.password.toUtf8());
        } else if (source == QLatin1String("pgpass")) {
            QFile f(pgpass);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // pgpass fields are host:port:database:user:password; "*" matches any database, here
            // the fresh one.
            f.write(QStringLiteral("127.0.0.1:%1:*:pravix:%2\n").arg(pg.port).arg(pg.password).toUtf8());
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);  // libpq ignores a readable one
            qputenv("PGPASSFILE", QFile::encodeName(pgpass));
        }
        // The environment is put back even when a check fails.
        const auto restore = qScopeGuard([this, saved] {
            qputenv("PGPASSWORD", saved);
            qputenv("PGPASSFILE", QFile::encodeName(tmp.filePath(QStringLiteral("no-pgpass"))));
        });
        RunRecord record;
        QSignalSpy off(&record, &RunRecord::recordingOff);
        QSignalSpy on(&record, &RunRecord::recordingOn);
        QVERIFY(record.open(historyDb));
        // Without a password, open still returns true; the failure arrives as recordingOff, and
        // its reason must not quote the password.
        if (source == QLatin1String("none")) {
            QVERIFY(off.wait(10000));
            QVERIFY2(!off.first().first().toString().contains(pg.password), "the reason shows the password");
            QVERIFY(on.isEmpty());
        } else {
            // A usable password is shown by recordingOn, with no recordingOff at all.
            QVERIFY2(on.wait(10000), off.isEmpty() ? "" : qPrintable(off.first().first().toString()));
            QVERIFY(off.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_RunRecord)
#include "tst_runrecord.moc"
