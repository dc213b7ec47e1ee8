#include "recordquery.h"
#include "recordtestutil.h"
#include "runrecord.h"
#include "runwatch.h"
#include "schedulestore.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace recordtest;

namespace {

QList<ScheduleStore::Id> fill(ScheduleStore &store, int count)
{
    QList<ScheduleStore::Id> ids;
    for (int i = 0; i < count; ++i) {
        ScheduleEntry e;
        e.holderNo = QString::number(i + 1);
        e.sampleId = QStringLiteral("S%1").arg(i + 1);
        e.dataFile = QStringLiteral("Cu-%1.dat").arg(i + 1, 4, 10, QLatin1Char('0'));
        e.exec = i != 1;
        ids << store.add(e);
    }
    return ids;
}

} // namespace

// The run watch feeds the record and takes measured durations from it
// without ever waiting for the database.
class tst_RunWatch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        keepDataHome(tmp);
    }

    // A server that accepts and never answers: a plan of 300 entries is
    // there at once (it took a connection per entry before).
    void planNeverWaitsForTheDatabase()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt's PostgreSQL driver is missing (package libqt6sql6-psql)");
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        ScheduleStore store;
        const QList<ScheduleStore::Id> ids = fill(store, 300);
        auto record = std::make_unique<RunRecord>();
        record->setSpillPath(tmp.filePath(QStringLiteral("silent-spill.sqlite")));
        QVERIFY(record->open(QStringLiteral("postgresql://pravix@127.0.0.1:%1/history").arg(silent.serverPort())));
        RunWatch watch(&store, record.get());
        QElapsedTimer clock;
        clock.start();
        const RunPlan plan = watch.planFor(ids, 0);
        watch.runStarting(ids, 0, QStringLiteral("night.csv"), false);
        // Generous for a loaded machine; one database connection alone takes 5 s here.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!plan.entries.empty());
        clock.restart();
        record.reset();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // Closed by the operator during a run: "interrupted" at the entry and
    // stage, with the whole schedule; the durations that come later say so.
    void interruptedRunKeepsEntryAndStage()
    {
        const QString path = tmp.filePath(QStringLiteral("watch/history.sqlite"));
        ScheduleStore store;
        const QList<ScheduleStore::Id> ids = fill(store, 3);
        RunRecord record;
        QVERIFY(record.open(path));
        RunWatch watch(&store, &record);
        QSignalSpy durations(&watch, &RunWatch::measuredDurationsChanged);
        watch.planFor(ids, 0);
        QVERIFY(durations.wait(10000));

        watch.setTimeScale(0.01);
        watch.runStarting(ids, 0, QStringLiteral("night.csv"), false);
        watch.noticedExecuting(0);
        watch.noticedStage(0, 8, QStringLiteral("In Meas."));
        watch.noticedRetake(0, QStringLiteral("the measurement program restarted"));
        watch.noticedExecuting(0);  // the retake begins the same entry again
        watch.noticedExecuting(2);
        watch.noticedStage(2, 2, QStringLiteral("Move Mono. and S. Holder"));
        watch.runInterrupted();
        QVERIFY(!watch.isRunning());
        QVERIFY(record.flush(10000));

        Reader r(path, QStringLiteral("watch"));
        const auto n = RecordQuery::newestRun(r.db);
        QVERIFY(n);
        QCOMPARE(n->outcome, QStringLiteral("interrupted"));
        QVERIFY(n->needsResumeOffer());
        QCOMPARE(n->entryNumber, 3);
        QCOMPARE(n->sample, QStringLiteral("S3"));
        QCOMPARE(n->stage, 2);
        QCOMPARE(n->schedule.size(), 3);
        QCOMPARE(n->schedule.at(1).exec, false);
        QCOMPARE(n->schedule.at(2).fields.value(4), QStringLiteral("Cu-0003.dat"));
        const QStringList d = dump(r.db);
        QCOMPARE(d.filter(QRegularExpression(QStringLiteral("^ entry "))).size(), 2);
        QVERIFY2(d.indexOf(QRegularExpression(QStringLiteral("^ entry 2 .* interrupted interrupted at stage \"Move Mono. and S. Holder\"$"))) >= 0,
                 qPrintable(d.join(QLatin1Char('\n'))));
        QSqlQuery q(r.db);
        QVERIFY(q.exec(QStringLiteral("SELECT attempts FROM entries WHERE position = 0")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }
};

QTEST_MAIN(tst_RunWatch)
#include "tst_runwatch.moc"
