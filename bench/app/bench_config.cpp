/*
 * Benchmarks reading a generated 1,000-line configuration and building the option tables from it.
 * The file is written once into a temporary directory before timing starts. Each timed iteration
 * clears the global configuration, reads the file back and calls readOptionTables, so the tables
 * come from a freshly read configuration. main creates the Qt core application before the
 * benchmark library runs.
 */
#include "config.h"
#include "optiontables.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Reading a configuration file of 1,000 lines (a realistic mix of keys,
// comments and quoted items) and building the option tables from it.
static void BM_ReadConfig1000Lines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.cfg");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the configuration");
            return;
        }
        for (int i = 0; i < 1000; ++i) {
            // i % 5 cycles through five line shapes, 200 lines each; i = 7 gives case 2, a DARK
            // line.
            switch (i % 5) {
            case 0: f.write(QByteArray("# comment line ") + QByteArray::number(i) + "\n"); break;
            case 1: f.write(QByteArray("Crystal \"Si(111)\" 3.1355 4000 30000 Si111 111  # crystal\n")); break;
            case 2: f.write(QByteArray("DARK \"-\" AUTO A\n")); break;
            case 3: f.write(QByteArray("HOCMode 1 9000 15000\n")); break;
            default: f.write(QByteArray("KEY_") + QByteArray::number(i) + " value \"with blank\" rest\n"); break;
            }
        }
    }
    for (auto _ : state) {
        // Clearing first makes every iteration start from an empty configuration.
        config().clear();
        benchmark::DoNotOptimize(config().readFile(path));
        readOptionTables();
    }
    // kIsRate divides by elapsed time, so 1,000 lines times the iteration count gives lines per
    // second.
    state.counters["lines/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadConfig1000Lines)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
