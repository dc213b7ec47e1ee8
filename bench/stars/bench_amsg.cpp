// Throughput of parsing received STARS lines and of building lines to send.

#include "amsg.h"
#include "starsline.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

// A function-local static, so the list is built once on first use and both benchmarks share it.
// Its eight lines mix an @listnodes answer, events with and without a parameter, Ok: and Er:
// answers (one with a quoted text), a plain message, and a line ending in a carriage return.
const QStringList &sampleLines()
{
    static const QStringList lines{
            QStringLiteral("System>Orvex @listnodes Zoltrec Orvex System"),
            QStringLiteral("Zoltrec.remote>Orvex _EvStartMeas"),
            QStringLiteral("Zoltrec.remote>Orvex @GetBlockNum 5"),
            QStringLiteral("Zoltrec.remote>Orvex _EvChangerMoving 0"),
            QStringLiteral("Zoltrec>Orvex Hello"),
            QStringLiteral("Zoltrec.remote>Orvex @SetComment Ok:"),
            QStringLiteral("Zoltrec.remote>Orvex @SetFileName Er: \"file exists\" sample_01.dat"),
            QStringLiteral("Zoltrec>Orvex _EvEndMeas\r"),
    };
    return lines;
}

void BM_ParseLine(benchmark::State &state)
{
    const QStringList &lines = sampleLines();
    qsizetype i = 0;
    for (auto _ : state) {
        AMsg m;
        // A fresh AMsg each iteration keeps state from the previous line from carrying over.
        // Reading params.size() below keeps the parse result from being optimised away.
        benchmark::DoNotOptimize(m.parse(lines.at(i)));
        benchmark::DoNotOptimize(m.params.size());
        // Wraps to 0 after the last sample, so the eight lines cycle and each is parsed equally
        // often.
        if (++i == lines.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items/s = lines/s");
}
BENCHMARK(BM_ParseLine);

void BM_DecodeAndParse(benchmark::State &state)
{
    QList<QByteArray> raw;
    // Encoded to UTF-8 with a trailing newline before timing starts, so the loop measures only
    // StarsLine::fromWire and parse.
    for (const QString &l : sampleLines())
        raw << l.toUtf8() + '\n';
    qsizetype i = 0;
    for (auto _ : state) {
        AMsg m;
        benchmark::DoNotOptimize(m.parse(StarsLine::fromWire(raw.at(i))));
        if (++i == raw.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndParse);

// A flooding node's line: 64 KB of parameters, each state.range(0) letters
// long (1: 32,768 parameters, the most a 64 KB line can carry).
void BM_ParseLongLine(benchmark::State &state)
{
    const QString item = QString(int(state.range(0)), QLatin1Char('a'));
    QString line = QStringLiteral("Flood>Orvex Hello");
    line.reserve(64 * 1024);
    // Adds " " plus the item while the line stays within 64*1024 characters. Starting from 17
    // characters with items of 8, each step adds 9, so 7,279 parameters fit.
    while (line.size() + item.size() + 1 <= 64 * 1024)
        line += QLatin1Char(' ') + item;
    qsizetype params = 0;
    for (auto _ : state) {
        AMsg m;
        benchmark::DoNotOptimize(m.parse(line));
        params = m.params.size();
    }
    // Every iteration parses the same line, so the count from the last one stands for all of them.
    state.counters["params"] = double(params);
    // Bytes are counted as UTF-16 storage: characters times sizeof(QChar), which is 2.
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_ParseLongLine)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_BuildCommand(benchmark::State &state)
{
    const QString node = QStringLiteral("Orvex");
    const QString to = QStringLiteral("Zoltrec.remote");
    const QString cmd = QStringLiteral("SetEnergy");
    const QString val = QStringLiteral("8979.5");
    for (auto _ : state)
        benchmark::DoNotOptimize(StarsLine::toWire(StarsLine::command(node, QString(), to, cmd, val)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildCommand);

} // namespace

BENCHMARK_MAIN();
