// Building, loading and saving schedules of 100 and 500 entries: time and
// resident memory per entry.
#include "csv.h"
#include "oneblock.h"
#include "oneblocks.h"
#include "scheduleedit.h"

#include "optiontables.h"
#include "xraydb.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Set by main to a temporary directory that outlives all benchmarks; the generated and saved
// schedules go there.
QTemporaryDir *workDir = nullptr;

// Resident set size in kB from the VmRSS line of /proc/self/status; where that file or line is
// absent it returns 0, and the per-entry figures then read 0.
double residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // /proc files report size 0: read them whole instead of testing atEnd().
    for (const QByteArray &line : f.readAll().split('\n')) {
        // A line such as "VmRSS:   12345 kB": dropping the six-character prefix and simplifying
        // leaves "12345 kB", whose first word is the number.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble();
    }
    return 0;
}

void setUpTables()
{
    // The tables are filled straight from option lines, so no configuration file is needed.
    crystals().read({QStringLiteral("\"Si(111)\" 3.1355316 4000 30000 \"Si(111)\" Si111 111"),
                     QStringLiteral("\"Si(311)\" 1.6375 7000 60000 \"Si(311)\" Si311 311")});
    darkOptions().read({QStringLiteral("\"-\" AUTO"), QStringLiteral("Y YES"), QStringLiteral("N NO")});
    tuneOptions().read({QStringLiteral("\"-\" AUTO"), QStringLiteral("Y YES"), QStringLiteral("N NO")});
    scanTypeOptions().read({QStringLiteral("Quick Q"), QStringLiteral("Step S")});
    measModeOptions().read({QStringLiteral("Trans T"), QStringLiteral("Fluo F")});
    blockSetupOptions().read({QStringLiteral("Standard S"), QStringLiteral("\"Def. File\" F"),
                              QStringLiteral("\"Def. User\" U")});
    stdTypeOptions().read({QStringLiteral("XAFS"), QStringLiteral("XANES"), QStringLiteral("EXAFS")});
    // The X-ray table is loaded from the embedded Qt resource.
    xrayDataBase().load(QStringLiteral(":XrayDataBase2.txt"));
}

// A schedule of n entries of every kind: standard, file and hand-defined.
QString scheduleFile(int n)
{
    const QString path = workDir->filePath(QStringLiteral("bench%1.csv").arg(n));
    // Files are cached by size: a second call for the same n returns the existing file unchanged.
    if (QFile::exists(path))
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return path;
    const char *elements[] = {"Cu", "Fe", "Zn", "Pb", "Ni"};
    for (int i = 0; i < n; ++i) {
        // Elements rotate with i % 5 and setup kinds with i % 3, so a combination repeats only
        // after 15 entries.
        const QByteArray elm = elements[i % 5];
        // The sample column is quoted because it holds a comma; for i = 2 the line starts 3,S2,"Zn
        // sample, run 2",,Zn-2.dat,Zn,,-,-,-, and the setup columns follow.
        QByteArray line = QByteArray::number(i + 1) + ",S" + QByteArray::number(i) + ",\"" + elm
                          + " sample, run " + QByteArray::number(i) + "\",," + elm + "-"
                          + QByteArray::number(i) + ".dat," + elm + ",,-,-,-,";
        // i % 3 picks the setup: 0 is Standard, 1 Def. File with a block file, and 2 (the default)
        // Def. User with four blocks in keV.
        switch (i % 3) {
        case 0:
            line += "Quick,Trans,Standard,XAFS,,300,1,eV,R-300,4665,0.300107\n";
            break;
        case 1:
            line += "Step,Fluo,Def. File,XAFS,examples/blocks/cu-k-step.prm,\"1,1,2\",3,eV,"
                    "R-300,40,6.5,R-40,300,0.3,R50,180,2.5\n";
            break;
        default:
            line += "Step,Trans,Def. User,XANES,,\"2, 2, 4, 4\",4,keV,"
                    "R-0.2,20,0.0085,R-0.03,100,0.0005,R0.02,56,0.005,R0.3,100,0.005\n";
            break;
        }
        f.write(line);
    }
    return path;
}

void BM_ConstructEntries(benchmark::State &state)
{
    const int n = int(state.range(0));
    double kbPerEntry = 0;
    for (auto _ : state) {
        const double before = residentKb();
        QList<ScheduleEdit *> entries;
        for (int i = 0; i < n; ++i)
            entries << new ScheduleEdit;
        // Memory is sampled around construction only, and the largest growth per entry is kept;
        // 500 entries adding 2,500 kB record 5 kB.
        kbPerEntry = std::max(kbPerEntry, (residentKb() - before) / n);
        state.PauseTiming();
        qDeleteAll(entries);
        // Sending posted DeferredDelete events runs any deleteLater requests at once, since no
        // event loop runs between iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    // kIsIterationInvariantRate multiplies n by the iteration count and divides by time; kInvert
    // turns that rate into seconds per entry.
    state.counters["entry_time"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
    state.counters["rss_kb_per_entry"] = kbPerEntry;
}

void BM_LoadCsv(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = scheduleFile(n);
    Csv csv;
    double kbPerEntry = 0;
    for (auto _ : state) {
        const double before = residentKb();
        QList<ScheduleEntry> entries;
        csv.readCsv(path, entries);
        // The same maximum per-entry growth is kept for reading, where the entries are plain
        // values.
        kbPerEntry = std::max(kbPerEntry, (residentKb() - before) / n);
        if (entries.size() != n)
            state.SkipWithError("wrong entry count");
    }
    state.counters["entry_time"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
    state.counters["rss_kb_per_entry"] = kbPerEntry;
}

void BM_SaveCsv(benchmark::State &state)
{
    const int n = int(state.range(0));
    Csv csv;
    QList<ScheduleEntry> entries;
    // The schedule is read once outside the loop so that only writing is timed; each iteration
    // overwrites the same output file.
    csv.readCsv(scheduleFile(n), entries);
    const QString out = workDir->filePath(QStringLiteral("saved%1.csv").arg(n));
    for (auto _ : state) {
        if (!csv.writeCsv(out, entries))
            state.SkipWithError("save failed");
    }
    state.counters["entry_time"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ConstructEntries)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
// Reading makes values only; 10,000 entries are a long night's schedule.
BENCHMARK(BM_LoadCsv)->Arg(100)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
// With no fixed iteration count, the library decides how many runs saving needs.
BENCHMARK(BM_SaveCsv)->Arg(100)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Set before QApplication is created so the offscreen platform is used without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    // The option tables and the X-ray table are filled before any benchmark, so every benchmark
    // sees them already set up.
    setUpTables();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
