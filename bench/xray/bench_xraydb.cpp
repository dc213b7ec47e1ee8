#include "xraydb.h"

#include <benchmark/benchmark.h>

// Time to read the built-in element table, as done once at start-up.
static void BM_LoadXrayDataBase(benchmark::State &state)
{
    XrayDataBase db;
    for (auto _ : state) {
        if (!db.tryLoad(QStringLiteral(":/XrayDataBase2.txt"))) {
            state.SkipWithError("the built-in table cannot be opened");
            break;
        }
        benchmark::DoNotOptimize(db.edgeNames);
    }
}
BENCHMARK(BM_LoadXrayDataBase)->Unit(benchmark::kMicrosecond);

// One lookup by symbol and one by number, as the schedule editor does.
static void BM_ElementLookup(benchmark::State &state)
{
    XrayDataBase db;
    if (!db.tryLoad(QStringLiteral(":/XrayDataBase2.txt"))) {
        state.SkipWithError("the built-in table cannot be opened");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.element(QStringLiteral("Cu")));
        benchmark::DoNotOptimize(db.element(QStringLiteral("82")));
    }
}
BENCHMARK(BM_ElementLookup);

BENCHMARK_MAIN();
