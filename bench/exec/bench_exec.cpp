// Wall time of the executor per schedule entry against sim-target at time
// scale 0, where every event comes back at once. An entry then needs seven
// 10 ms ticks at least: 0+1 (checks, edge), 2 (moves), 3+4+5 (mode, file
// name, blocks), 6 (times), 7 (dark), 8 (Start), 9 (next entry) - a floor of
// 70 ms per entry.

#include "../../tests/exec/execrig.h"

#include "config.h"
#include "optiontables.h"
#include "schedulestore.h"
#include "xraydb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

constexpr int entryCount = 100;
constexpr double floorMsPerEntry = 7 * 10.0;

bool prepareTables(const QString &dir)
{
    if (!xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")))
        return false;
    const QStringList lines = {
        "Crystal \"Si(111)\" 3.1355316 4000 30000 Si111",
        "DARK \"-\" AUTO", "DARK Y YES", "DARK N NO",
        "TUNE \"-\" AUTO", "TUNE Y YES", "TUNE N NO",
        "SCAN_TYPE Quick Q", "SCAN_TYPE Step S",
        "MEAS_MODE Trans T", "MEAS_MODE Fluo F",
        "BLK_SETUP Standard S", "BLK_SETUP \"Def. File\" F", "BLK_SETUP \"Def. User\" U",
        "STD_TYPE XAFS", "STD_TYPE XANES", "STD_TYPE EXAFS",
        "Q_MEAS_MODE T 1", "S_MEAS_MODE T 0",
        "HOCMode 0 4000 15000", "MonoMode 0 4000 22000",
    };
    const QString path = dir + QStringLiteral("/bench.cfg");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    f.close();
    if (!config().readFile(path))
        return false;
    readOptionTables();
    return true;
}

void BM_QuickScheduleRun(benchmark::State &state)
{
    QTemporaryDir dir;
    if (!prepareTables(dir.path())) {
        state.SkipWithError("cannot load the X-ray table or the option tables");
        return;
    }
    ExecRig rig;
    if (!rig.open()) {
        state.SkipWithError(qPrintable(rig.error));
        return;
    }
    ScheduleStore store;
    QList<ScheduleStore::Id> list;
    for (int i = 0; i < entryCount; ++i) {
        ScheduleEntry e;
        QStringList errors, warnings;
        // Every entry moves the sample holder; the events come back at once.
        e.fromFieldList({QString::number(i + 1), "S001", "bench", "", QStringLiteral("Cu-%1.dat").arg(i),
                         "Cu", "K", "-", "-", "", "Quick", "Trans", "Standard", "XAFS", "", "300", "1", "eV"},
                        errors, warnings);
        list << store.add(e);
    }
    rig.exec.setStore(&store);

    // A busy window: the GUI thread is blocked for 100 ms at a time. The
    // executor's ticks must keep their pace; only what crosses the GUI
    // thread (the socket) waits.
    const bool busyWindow = state.range(0) != 0;
    QTimer stall;
    stall.setInterval(150);
    QObject::connect(&stall, &QTimer::timeout, &stall, [] { QThread::msleep(100); });
    if (busyWindow)
        stall.start();

    double perEntryMs = 0;
    for (auto _ : state) {
        rig.exec.resetMaxTick();
        const int done = int(rig.finished.size());
        QElapsedTimer clock;
        clock.start();
        rig.call([&rig, list] { rig.exec.start(list); });
        if (!rig.waitFinished(done + 1, 600000)) {
            state.SkipWithError("the run did not end");
            break;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        perEntryMs = ms / entryCount;
        if (!rig.finished.last())
            state.SkipWithError("the run failed");
    }
    state.counters["ms_per_entry"] = perEntryMs;
    state.counters["floor_ms_per_entry"] = floorMsPerEntry;
    state.counters["ratio_to_floor"] = perEntryMs / floorMsPerEntry;
    state.counters["max_tick_us"] = rig.exec.maxTickNs() / 1000.0;
}

} // namespace

// Argument 1: the window keeps the GUI thread busy for 100 ms out of 150.
BENCHMARK(BM_QuickScheduleRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
