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
        config().clear();
        benchmark::DoNotOptimize(config().readFile(path));
        readOptionTables();
    }
    state.counters["lines/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadConfig1000Lines)->Unit(benchmark::kMicrosecond);

// A configuration of many distinct keys: every new key is looked up in the
// indexes before it is appended, so the cost of that lookup shows here.
static void BM_ReadConfigDistinctKeys(benchmark::State &state)
{
    const int keys = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("keys.cfg");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the configuration");
            return;
        }
        for (int i = 0; i < keys; ++i)
            f.write(QByteArray("Key_") + QByteArray::number(i) + " value" + QByteArray::number(i) + "\n");
    }
    for (auto _ : state) {
        config().clear();
        benchmark::DoNotOptimize(config().readFile(path));
        benchmark::DoNotOptimize(config().value("KEY_0"));
    }
    state.counters["lines/s"] = benchmark::Counter(double(keys) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadConfigDistinctKeys)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One line of 64 KB made of one-letter items, split by calling takeItem until
// the rest is empty: each call copies the rest, so this one is quadratic and
// stays only to show why the readers split in one pass.
static QString longItemLine()
{
    QString line;
    line.reserve(64 * 1024);
    while (line.size() + 2 <= 64 * 1024)
        line += QStringLiteral(" a");
    return line;
}

static void BM_SplitLongLine(benchmark::State &state)
{
    const QString line = longItemLine();
    for (auto _ : state) {
        QString rest = line;
        QString item;
        qsizetype n = 0;
        while (!rest.isEmpty()) {
            rest = takeItem(rest, item);
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_SplitLongLine)->Unit(benchmark::kMicrosecond);

// The same line split in one pass, as the readers do.
static void BM_SplitItemsLongLine(benchmark::State &state)
{
    const QString line = longItemLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(splitItems(line));
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_SplitItemsLongLine)->Unit(benchmark::kMicrosecond);

// Option tables from 64 KB option lines (a crystal with thousands of aliases).
static void BM_OptionTableLongLine(benchmark::State &state)
{
    const QStringList rests{QStringLiteral(" Si 3.1 4000 30000") + longItemLine()};
    for (auto _ : state) {
        CrystalTable t;
        t.read(rests);
        benchmark::DoNotOptimize(t.crystals.size());
    }
}
BENCHMARK(BM_OptionTableLongLine)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
