#include "datafile.h"
#include "quality.h"
#include "synthmu.h"

#include <benchmark/benchmark.h>

// One entry's check once its file is read: a 2,000-point spectrum analysed
// (target: 2 ms or less).
static void BM_AnalyseSpectrum2000(benchmark::State &state)
{
    synth::Shape s;
    s.totalPoints = 2000;
    s.from = -300;
    s.to = 1100;
    s.glitchAt = {8800, 9300, 9700};
    const synth::Spectrum sp = synth::make(s);
    for (auto _ : state) {
        QualityResult r = analyseSpectrum(sp.energy, sp.i0, sp.i1, sp.time, 8979, MeasureMode::Transmission,
                                          QualityThresholds(), QStringLiteral("Cu K"));
        benchmark::DoNotOptimize(r.step);
    }
}
BENCHMARK(BM_AnalyseSpectrum2000)->Unit(benchmark::kMillisecond);

// Reading the same spectrum from its 9809 file, for the whole check's cost.
static void BM_ReadDataFile2000(benchmark::State &state)
{
    synth::Shape s;
    s.totalPoints = 2000;
    s.from = -300;
    s.to = 1100;
    const QByteArray file = synth::toFile(synth::make(s), 3.13551, QStringLiteral("Cu"), QStringLiteral("K"));
    for (auto _ : state) {
        const DataFile f = parseDataFile(file);
        benchmark::DoNotOptimize(f.i0);
    }
}
BENCHMARK(BM_ReadDataFile2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
