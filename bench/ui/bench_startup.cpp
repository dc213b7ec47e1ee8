#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The whole life of the program with the example configuration: process
// start, configuration, X-ray table, option tables, main window shown, closed
// as soon as the event loop runs, process exit. An upper bound of the time
// until the operator sees the window.
static void BM_StartUpToWindowShown(benchmark::State &state)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PRAVIX_CLOSE_AFTER_START", "1");
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        // The example configuration names its include and key relative to the source tree.
        p.setWorkingDirectory(PRAVIX_SOURCE_DIR);
        p.start(PRAVIX_APP_BINARY, {"-c", "examples/config.cfg"});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            state.SkipWithError("pravix did not end cleanly");
            return;
        }
    }
}
BENCHMARK(BM_StartUpToWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
