// The run record at the size of years of use: 100,000 runs of three entries.
// How long the History window takes to open and to filter, and what a
// recording call costs the thread that makes it (the GUI thread, during a run).
#include "historymodel.h"
#include "historywindow.h"
#include "recordschema.h"
#include "runrecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 100,000 runs at three entries each give 300,000 entry rows.
constexpr int runCount = 100000;
constexpr int entriesPerRun = 3;
// Path of the big record, set by fillBigRecord and read by the benchmarks that open it; it is
// valid only after main has built the record.
QString bigRecord;
// Points at main's temporary directory, which lives through every benchmark; each benchmark's
// files are created under it.
QTemporaryDir *workDir = nullptr;

// Written straight through SQL in one transaction: through the recording
// calls it would take minutes and measure nothing of interest here.
bool fillBigRecord()
{
    bigRecord = workDir->filePath(QStringLiteral("big/history.sqlite"));
    const auto target = RecordTarget::parse(bigRecord);
    QString error;
    bool ok = false;
    {
        // The connection is named fill so it can be removed by name; the inner scope ends db and
        // both queries before removeDatabase, because Qt warns when a connection is removed while
        // still in use.
        QSqlDatabase db = target->connect(QStringLiteral("fill"), false, &error);
        int found = 0;
        // The fill stops unless the connection is valid and migrate reports Ready, printing
        // whatever message was left in error.
        if (!db.isValid() || RecordSchema::migrate(db, &found, &error) != RecordSchema::Result::Ready) {
            qWarning("cannot build the record: %s", qPrintable(error));
            return false;
        }
        const char *elements[] = {"Cu", "Fe", "Ni", "Zn", "Co", "Mn", "Ti", "V", "Cr", "Ga"};
        // A fixed seed gives the same outcomes, elements and samples on every run, so timings
        // compare across runs.
        QRandomGenerator rng(42);
        // Runs are spread evenly over the last three years: the span of 94,608,000,000 ms divided
        // by 100,000 gives 946,080 ms, about 16 minutes, between run starts.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(3) * 365 * 24 * 3600 * 1000;
        const qint64 step = qint64(3) * 365 * 24 * 3600 * 1000 / runCount;
        // One transaction around all inserts means a single commit instead of one per row.
        db.transaction();
        QSqlQuery run(db), entry(db);
        run.prepare(QStringLiteral("INSERT INTO runs (id, started_at, ended_at, outcome, schedule_file, host,"
                                   " user_name, entry_count) VALUES (?, ?, ?, ?, ?, 'bl01', 'op', ?)"));
        entry.prepare(QStringLiteral("INSERT INTO entries (run_id, position, holder, sample, element, data_file,"
                                     " field_list, similarity_key, started_at, ended_at, outcome)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int r = 1; r <= runCount; ++r) {
            const qint64 t = start + r * step;
            // roll in 0..99 gives about 90 % finished (0-89), 7 % stopped (90-96) and 3 % error
            // (97-99).
            const int roll = rng.bounded(100);
            const QString outcome = roll < 90 ? QStringLiteral("finished")
                : roll < 97                   ? QStringLiteral("stopped")
                                              : QStringLiteral("error");
            // Values are bound positionally in placeholder order; host and user name are literals
            // in the statement.
            run.addBindValue(r);
            run.addBindValue(t);
            run.addBindValue(t + 3600000);
            run.addBindValue(outcome);
            // r % 500 limits the schedule file names to 500 distinct paths.
            run.addBindValue(QStringLiteral("/home/op/schedules/s%1.csv").arg(r % 500));
            run.addBindValue(entriesPerRun);
            if (!run.exec())
                return false;
            for (int p = 0; p < entriesPerRun; ++p) {
                const QString element = QString::fromLatin1(elements[rng.bounded(10)]);
                // Sample numbers 0..19,999 repeat across runs, so a sample filter matches several
                // runs.
                const QString sample = QStringLiteral("S-%1").arg(rng.bounded(20000));
                entry.addBindValue(r);
                entry.addBindValue(p);
                entry.addBindValue(QString::number(p + 1));
                entry.addBindValue(sample);
                entry.addBindValue(element);
                entry.addBindValue(QStringLiteral("%1-%2.dat").arg(sample).arg(p));
                // field_list holds a short JSON array: for p = 0, sample S-7 and Cu it is
                // ["1","S-7","","","d.dat","Cu","K"].
                entry.addBindValue(QStringLiteral("[\"%1\",\"%2\",\"\",\"\",\"d.dat\",\"%3\",\"K\"]")
                                       .arg(p + 1).arg(sample, element));
                // The similarity key has the form element/K/quick, such as Zn/K/quick, the key
                // BM_Durations queries.
                entry.addBindValue(element + QStringLiteral("/K/quick"));
                entry.addBindValue(t + p * 1200000);
                // Entries start 1,200,000 ms apart and last 1,000,000 to 1,199,999 ms, so the
                // third one (start t + 2,400,000) ends before the run's t + 3,600,000.
                entry.addBindValue(t + p * 1200000 + 1000000 + rng.bounded(200000));
                entry.addBindValue(QStringLiteral("finished"));
                if (!entry.exec())
                    return false;
            }
        }
        // ok follows only the commit; the checkpoint that truncates SQLite's write-ahead log and
        // the ANALYZE that refreshes planner statistics have their results ignored.
        ok = db.commit();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QSqlQuery(db).exec(QStringLiteral("ANALYZE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// Opening the window up to its first rows on screen.
void BM_HistoryOpen(benchmark::State &state)
{
    // Parsed once outside the loop so that only the window's work is timed.
    const auto target = *RecordTarget::parse(bigRecord);
    for (auto _ : state) {
        HistoryWindow w;
        w.openRecord(target);
        w.show();
        // One round of event processing lets the window show its first rows before rowCount is
        // read.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(w.runsModel()->rowCount());
        // Closing is left out of the timing.
        state.PauseTiming();
        w.close();
        state.ResumeTiming();
    }
}

// One change of filter, up to the first rows of the new result.
void BM_HistoryFilter(benchmark::State &state)
{
    // One window serves every iteration; only the filter change and its refresh are timed.
    HistoryWindow w;
    w.openRecord(*RecordTarget::parse(bigRecord));
    w.show();
    QCoreApplication::processEvents();
    Ui::HistoryWindow &ui = w.form();
    const int kind = int(state.range(0));
    int i = 0;
    for (auto _ : state) {
        ++i;
        // Every filter is reset, untimed, so each iteration applies exactly one kind of filter
        // from a clean state.
        state.PauseTiming();
        ui.ElementFilter->clear();
        ui.SampleFilter->clear();
        // Signals are blocked around these changes so no connected handler reacts to them; the
        // refresh that is timed is the explicit applyFilters call.
        ui.OutcomeFilter->blockSignals(true);
        ui.OutcomeFilter->setCurrentIndex(0);
        ui.OutcomeFilter->blockSignals(false);
        ui.UseFromDate->blockSignals(true);
        ui.UseFromDate->setChecked(false);
        ui.UseFromDate->blockSignals(false);
        switch (kind) {
        // Odd and even iterations alternate between two elements, so consecutive queries differ.
        case 0: ui.ElementFilter->setText(i % 2 ? QStringLiteral("Zn") : QStringLiteral("Ga")); break;
        // i % 9000 keeps the sample part between S-1000 and S-9999; i = 3 gives S-1003.
        case 1: ui.SampleFilter->setText(QStringLiteral("S-%1").arg(1000 + i % 9000)); break;
        case 2: ui.OutcomeFilter->blockSignals(true);
                // findData returns the index of the item whose data is error, or -1 if there is
                // none.
                ui.OutcomeFilter->setCurrentIndex(ui.OutcomeFilter->findData(QStringLiteral("error")));
                ui.OutcomeFilter->blockSignals(false);
                break;
        case 3: ui.UseFromDate->blockSignals(true);
                ui.UseFromDate->setChecked(true);
                ui.UseFromDate->blockSignals(false);
                ui.FromDate->blockSignals(true);
                // The start date moves back 30 to 329 days: i = 5 gives 35 days before today.
                ui.FromDate->setDate(QDate::currentDate().addDays(-30 - i % 300));
                ui.FromDate->blockSignals(false);
                break;
        case 4: ui.ElementFilter->setText(QStringLiteral("Fe"));
                // Combined with Fe, the sample part runs from S-10 to S-19; i = 3 gives S-13.
                ui.SampleFilter->setText(QStringLiteral("S-1%1").arg(i % 10));
                break;
        }
        state.ResumeTiming();
        w.applyFilters();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(w.runsModel()->rowCount());
    }
    // Indexed by the range argument 0..4 from DenseRange, one label per case.
    static const char *labels[] = {"element", "sample part", "outcome", "date from", "element and sample"};
    state.SetLabel(labels[kind]);
}

// Fetching every run of the record, as "Export CSV" of the unfiltered list does.
void BM_HistoryFetchAll(benchmark::State &state)
{
    HistoryWindow w;
    w.openRecord(*RecordTarget::parse(bigRecord));
    for (auto _ : state) {
        // Each iteration reapplies the filters, then calls fetchMore until canFetchMore reports
        // nothing left, so rowCount ends at every matching run.
        w.applyFilters();
        HistoryModel *m = w.runsModel();
        while (m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        benchmark::DoNotOptimize(m->rowCount());
    }
}

// What a recording call costs the caller while the worker writes behind it.
void BM_RecordCall(benchmark::State &state)
{
    // The run start is flushed before timing, so the timed calls measure only what each call costs
    // the calling thread.
    RunRecord record;
    record.open(workDir->filePath(QStringLiteral("calls/history.sqlite")));
    record.runStarted(QStringLiteral("bench.csv"));
    record.flush(10000);
    const QStringList fields = {"1", "S-1", "comment", "ref", "d.dat", "Cu", "K", "-", "-", "Si(111)", "Quick",
                                "Trans", "Standard", "XAFS", "", "1", "1", "eV"};
    // A fixed line, so case 0 measures the call and not the building of a string.
    const QString line = QStringLiteral("Orvex>Zoltrec.remote SetMeasTime 0 2");
    // kind comes from DenseRange(0, 2): 0 is commandSent, 1 stageStarted, 2 entryStarted.
    const int kind = int(state.range(0));
    int n = 0;
    for (auto _ : state) {
        switch (kind) {
        case 0: record.commandSent(line); break;
        // n % 10 cycles the stage index through 0..9.
        case 1: record.stageStarted(0, n % 10, QStringLiteral("In Meas.")); break;
        case 2: record.entryStarted(n, fields, QStringLiteral("Cu/K/quick")); break;
        }
        // Keep the queue short, as in a real run, so that no call is dropped.
        if (++n % 10000 == 0) {
            state.PauseTiming();
            record.flush(30000);
            state.ResumeTiming();
        }
    }
    // Ending the run and flushing after the loop leaves the database written out before the
    // function returns.
    record.runEnded(RunRecord::Finished);
    record.flush(30000);
    static const char *labels[] = {"commandSent", "stageStarted", "entryStarted"};
    state.SetLabel(labels[kind]);
}

// How many wire lines per second the worker commits.
void BM_WriteThroughput(benchmark::State &state)
{
    RunRecord record;
    record.open(workDir->filePath(QStringLiteral("throughput/history.sqlite")));
    record.runStarted(QStringLiteral("bench.csv"));
    record.flush(10000);
    // Lines are queued as fast as the loop allows, and the flush then waits up to 60 s, so each
    // iteration covers both queueing and committing.
    const int lines = 50000;
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i)
            record.eventReceived(QStringLiteral("Zoltrec>Orvex EvEndMeas %1").arg(i));
        // A false flush means the queue was not written within the timeout.
        if (!record.flush(60000))
            state.SkipWithError("the record did not keep up");
    }
    // 50,000 items per iteration make the reported rate lines per second.
    state.SetItemsProcessed(state.iterations() * lines);
}

// The plan's look-up of similar entries in the big record.
void BM_Durations(benchmark::State &state)
{
    RunRecord record;
    record.open(bigRecord);
    record.flush(10000);
    // Elements are drawn evenly from ten, so about a tenth of the 300,000 entry rows carry the key
    // Zn/K/quick.
    for (auto _ : state)
        benchmark::DoNotOptimize(record.durations(QStringLiteral("Zn/K/quick"), 20));
}

} // namespace

// Opening and fetching are costly, so their iteration counts are fixed and small.
BENCHMARK(BM_HistoryOpen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HistoryFilter)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HistoryFetchAll)->Unit(benchmark::kMillisecond)->Iterations(3);
// 200,000 calls with a flush every 10,000 make 20 untimed flushes for each argument.
BENCHMARK(BM_RecordCall)->DenseRange(0, 2)->Unit(benchmark::kNanosecond)->Iterations(200000);
// Real time is used because the commits happen on the record's worker thread, outside the calling
// thread's CPU time.
BENCHMARK(BM_WriteThroughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Durations)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Offscreen is forced so the widgets can be created without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Benchmarks use workDir only inside RunSpecifiedBenchmarks, while dir is still alive.
    workDir = &dir;
    QElapsedTimer t;
    t.start();
    // The record is built once before any benchmark; a failed build exits with status 1 and
    // nothing runs.
    if (!fillBigRecord()) {
        qWarning("cannot build the record of %d runs", runCount);
        return 1;
    }
    qInfo("built a record of %d runs and %d entries in %lld ms", runCount, runCount * entriesPerRun, t.elapsed());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
