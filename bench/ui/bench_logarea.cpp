// The log window over a long night: appending 50,000 lines (the window shown,
// keeping at the end, with the day's file written), the slowest single line
// once the display is full, and one line of megabytes.

#include "logarea.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>

namespace {

QTemporaryDir *workDir = nullptr;

void BM_AppendLogLines(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const bool dayFile = state.range(1) != 0;
    const bool keepAtEnd = state.range(2) != 0;
    double slowestMs = 0;
    for (auto _ : state) {
        LogArea log(nullptr, 2000);
        log.resize(800, 400);
        if (dayFile)
            log.setLogDir(workDir->filePath(QStringLiteral("log")));
        log.findChild<QCheckBox *>(QStringLiteral("KeepAtEnd"))->setChecked(keepAtEnd);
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

// For comparison (5,000 lines: 50,000 take many minutes): the rich-text
// editor the log used to be, appending at the cursor and moving it to the
// end (2,000 lines kept as well).
void BM_AppendRichTextLines(benchmark::State &state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        QTextEdit edit;
        edit.resize(800, 400);
        edit.document()->setMaximumBlockCount(2001);
        edit.show();
        QApplication::processEvents();
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < lines; ++i) {
            edit.setTextColor(i % 50 == 0 ? QColor(Qt::red) : QColor(Qt::black));
            edit.insertPlainText(QStringLiteral("22/01/01 00:00:00.000: ExecP = %1, new Holder = %2, old Holder = %3\n")
                                         .arg(i).arg(i % 7).arg((i + 6) % 7));
            edit.moveCursor(QTextCursor::End);
            if (i % 100 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
    }
    state.counters["lines"] = lines;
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

BENCHMARK(BM_AppendLogLines)->Args({5000, 0, 1})->Args({50000, 0, 1})->Args({50000, 1, 1})->Args({50000, 0, 0})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_AppendRichTextLines)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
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
