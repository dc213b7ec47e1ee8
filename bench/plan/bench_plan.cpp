/*
 * Benchmarks the run plan, the schedule check and the suggested night order over large schedules.
 * longSchedule builds a 10,000-entry list once per process. It first switches to the source
 * directory and loads the X-ray table, the configuration and the option tables that later calls
 * rely on, then cycles the example schedule and gives each entry a unique data file name.
 * nightSchedule reuses that setup, reads a night fixture once and caches one list per requested
 * size. The benchmark bodies time only the computation over these cached lists.
 */
#include "config.h"
#include "csv.h"
#include "nightplan.h"
#include "optiontables.h"
#include "runplan.h"
#include "schedulecheck.h"
#include "xraydb.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <benchmark/benchmark.h>

// The plan and the check of a 10,000-entry schedule: the example schedule
// over and over (a third of its entries read block files), with unique data
// file names so the check has no duplicates to report.
namespace {

const QList<ScheduleEntry> &longSchedule()
{
    // A function-local static initialised by a lambda runs this setup only on the first call;
    // later callers get the same list without reloading anything.
    static QList<ScheduleEntry> entries = [] {
        // The relative paths below resolve against the source directory from here on.
        QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR));
        xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt"));
        config().clear();
        config().readFile(QStringLiteral("examples/config.cfg"));
        readOptionTables();
        QList<ScheduleEntry> example, out;
        Csv csv;
        csv.readCsv(QStringLiteral("examples/schedule.csv"), example);
        // Entries are copied round robin: with a six-entry example, i = 7 takes entry 1 and is
        // named run-7.dat, so no two data files match.
        for (int i = 0; out.size() < 10000; ++i) {
            ScheduleEntry e = example.at(i % example.size());
            e.dataFile = QStringLiteral("run-%1.dat").arg(i);
            out << e;
        }
        return out;
    }();
    return entries;
}

void BM_Plan10000(benchmark::State &state)
{
    const QList<ScheduleEntry> &entries = longSchedule();
    // The same start time serves every iteration, so each one computes an identical plan.
    const QDateTime start = QDateTime::currentDateTime();
    for (auto _ : state) {
        const RunPlan plan = RunPlan::compute(entries, 0, start, DurationModel());
        benchmark::DoNotOptimize(plan.totalSeconds);
    }
}
BENCHMARK(BM_Plan10000)->Unit(benchmark::kMillisecond);

void BM_PlanWithHistory10000(benchmark::State &state)
{
    const QList<ScheduleEntry> &entries = longSchedule();
    const QDateTime start = QDateTime::currentDateTime();
    // Every entry gets the same five past durations, so the history path runs without any record
    // behind it.
    const auto history = [](const QString &) { return QList<double>{300, 310, 290, 305, 320}; };
    for (auto _ : state) {
        const RunPlan plan = RunPlan::compute(entries, 0, start, DurationModel(), history);
        benchmark::DoNotOptimize(plan.totalSeconds);
    }
}
BENCHMARK(BM_PlanWithHistory10000)->Unit(benchmark::kMillisecond);

void BM_Check10000(benchmark::State &state)
{
    const QList<ScheduleEntry> &entries = longSchedule();
    for (auto _ : state) {
        const QList<Finding> findings = checkSchedule(entries);
        benchmark::DoNotOptimize(findings.size());
    }
}
BENCHMARK(BM_Check10000)->Unit(benchmark::kMillisecond);

// The suggested order of a night: the realistic 40-entry night, and 500
// entries drawn from it.
const QList<ScheduleEntry> &nightSchedule(int size)
{
    // Both caches are function statics: the night is read once, and each size is built once and
    // reused by every benchmark that asks for it.
    static QList<ScheduleEntry> night;
    static QHash<int, QList<ScheduleEntry>> sized;
    if (night.isEmpty()) {
        longSchedule();   // the configuration and the tables
        Csv csv;
        csv.readCsv(QStringLiteral("tests/plan/fixtures/night-40.csv"), night);
    }
    // operator[] inserts an empty list for a new size, which the isEmpty test then fills; a size
    // of 0 stays empty and is returned as is.
    QList<ScheduleEntry> &list = sized[size];
    if (list.isEmpty()) {
        for (int i = 0; i < size; ++i) {
            // Stepping by 7 spreads neighbouring picks apart: with 40 entries, i = 6 takes entry
            // 42 % 40 = 2, and since 7 and 40 share no factor the first 40 picks cover each entry
            // once. Holders are renumbered 1 to 40 in turn.
            ScheduleEntry e = night.at((i * 7) % night.size());
            e.holderNo = QString::number(i % 40 + 1);
            list << e;
        }
    }
    return list;
}

void BM_SuggestOrder(benchmark::State &state)
{
    const QList<ScheduleEntry> &entries = nightSchedule(int(state.range(0)));
    OrderRequest request;
    // A fixed start and leaving time make every iteration and every run ask for the same window.
    request.start = QDateTime(QDate(2026, 3, 10), QTime(18, 0));
    request.hours.leaves = QTime(23, 0);
    for (auto _ : state) {
        const OrderSuggestion s = OrderSuggestion::suggest(entries, request);
        benchmark::DoNotOptimize(s.figures.promptsTotal);
    }
}
BENCHMARK(BM_SuggestOrder)->Arg(8)->Arg(40)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_SuggestOrderKeepingHolders(benchmark::State &state)
{
    const QList<ScheduleEntry> &entries = nightSchedule(int(state.range(0)));
    OrderRequest request;
    request.start = QDateTime(QDate(2026, 3, 10), QTime(18, 0));
    request.hours.leaves = QTime(23, 0);
    // Same request as the benchmark above, except that the holder order is kept.
    request.keepHolderOrder = true;
    for (auto _ : state) {
        const OrderSuggestion s = OrderSuggestion::suggest(entries, request);
        benchmark::DoNotOptimize(s.figures.promptsTotal);
    }
}
BENCHMARK(BM_SuggestOrderKeepingHolders)->Arg(40)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
