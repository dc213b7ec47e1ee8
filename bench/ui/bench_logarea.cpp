// The log window over a long night: appending 50,000 lines (the window shown,
// keeping at the end, with the day's file written), the slowest single line
// once the display is full, and one line of megabytes.

#include "logarea.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QTemporaryDir *workDir = nullptr;

void BM_AppendLogLines(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const bool dayFile = state.range(1) != 0;
    double slowestMs = 0;
    for (auto _ : state) {
        LogArea log(nullptr, 2000);
        log.resize(800, 400);
        if (dayFile)
            log.setLogDir(workDir->filePath(QStringLiteral("log")));
        log.show();
        QApplication::processEvents();
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < lines; ++i) {
            QElapsedTimer one;
            one.start();
            log.log(QStringLiteral("ExecP = %1, new Holder = %2, old Holder = %3").arg(i).arg(i % 7).arg((i + 6) % 7),
                    i % 50 == 0 ? QColor(Qt::red) : QColor(Qt::black));
            // The window paints now and then, as the event loop would let it.
            if (i % 100 == 0)
                QApplication::processEvents();
            slowestMs = std::max(slowestMs, one.nsecsElapsed() / 1e6);
        }
        QApplication::processEvents();
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
    }
    state.counters["lines"] = lines;
    state.counters["slowest_line_ms"] = slowestMs;
}

void BM_HugeLogLine(benchmark::State &state)
{
    const QString huge = QStringLiteral("SetXafsMeasComment ") + QString(10 * 1024 * 1024, QLatin1Char('c'));
    for (auto _ : state) {
        LogArea log(nullptr, 2000);
        log.show();
        QElapsedTimer t;
        t.start();
        log.log(huge);
        QApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK(BM_AppendLogLines)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HugeLogLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
