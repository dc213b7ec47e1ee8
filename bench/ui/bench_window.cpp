// The main window with long schedules: loading an n-entry file into the list
// (until the window has laid it out), the memory per entry, scrolling through
// the list, and closing the window.

#include "body.h"
#include "entrylist.h"
#include "config.h"
#include "optiontables.h"
#include "xraydb.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Points at the temporary directory owned by main; it is set before any benchmark runs, and
// scheduleFile relies on it, so it must not be used earlier.
QTemporaryDir *workDir = nullptr;

// Returns the VmRSS figure of this process in kB, or 0 where /proc/self/status cannot be opened or
// has no such line. For "VmRSS:   123456 kB" the text after the six-character tag is trimmed to
// "123456 kB" and its first word gives 123456.
double residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// Writes an n-row schedule once per n and reuses the file on later calls. If the file cannot be
// opened the path is still returned, and the load then fails the entry-count check.
QString scheduleFile(int n)
{
    const QString path = workDir->filePath(QStringLiteral("window%1.csv").arg(n));
    if (QFile::exists(path))
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return path;
    // Rows cycle through three templates by i % 3. Each %1 is replaced by the row index, so every
    // row has its own number and data file name.
    for (int i = 0; i < n; ++i) {
        // A mix of the three block definitions, as real schedules have.
        switch (i % 3) {
        case 0:
            f.write(QStringLiteral("%1,S%1,Cu foil,,Cu-%1.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,1,eV,"
                                   "R-300,4665,0.300107\n").arg(i).toUtf8());
            break;
        case 1:
            f.write(QStringLiteral("%1,S%1,Zn,,Zn-%1.dat,Zn,K,N,-,-,Step,Fluo,Def. User,XAFS,MyBlock.prm,\"2,2,4\",3,eV,"
                                   "R-200,36,5,R-20,200,0.5,R80,92,5\n").arg(i).toUtf8());
            break;
        default:
            f.write(QStringLiteral("%1,S%1,Ni,,Ni-%1.dat,Ni,K,Y,N,Si(311),Step,Fluo,Standard,XAFS,MyBlock.prm,"
                                   "\"1,1,2,4\",4,eV,R-300,40,6.5,R-40,300,0.3,R50,180,2.5,R500,100,6\n").arg(i).toUtf8());
            break;
        }
    }
    return path;
}

// Only the load and one event pass are timed manually; memory, scrolling and closing are reported
// as counters instead.
void BM_LoadScheduleIntoWindow(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = scheduleFile(n);
    double kbPerEntry = 0;
    double closeMs = 0;
    double scrollMaxMs = 0;
    for (auto _ : state) {
        // The window is built, shown and laid out before the clock starts, so its creation is not
        // part of the load time or of the memory difference.
        auto b = std::make_unique<Body>();
        b->resize(1600, 900);
        b->show();
        QApplication::processEvents();
        // Sampled after the window is shown, so the difference covers what loading added: a rise
        // of 50,000 kB for 10,000 entries gives 5 kB per entry.
        const double before = residentKb();
        QElapsedTimer clock;
        clock.start();
        b->setSavingSchedule(false);
        b->scheduleFileSelected(path);
        QApplication::processEvents();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // A wrong count marks the run as failed but does not leave the loop, so scrolling and
        // closing are still measured.
        if (b->entryList()->size() != n)
            state.SkipWithError("wrong entry count");
        kbPerEntry = std::max(kbPerEntry, (residentKb() - before) / n);
        state.counters["editors"] = b->entryList()->liveEditorCount();

        // Scroll through the list in pages; the slowest page counts.
        auto *scroll = b->findChild<QScrollArea *>(QStringLiteral("MainScroll"));
        QScrollBar *bar = scroll->verticalScrollBar();
        const int steps = 40;
        for (int i = 1; i <= steps; ++i) {
            QElapsedTimer page;
            page.start();
            // Multiplying before dividing makes the last step land exactly on the maximum: with a
            // maximum of 12,000, each of the 40 pages moves 300.
            bar->setValue(bar->maximum() * i / steps);
            QApplication::processEvents();
            scrollMaxMs = std::max(scrollMaxMs, page.nsecsElapsed() / 1e6);
        }

        // The timed span covers close(), the destruction, and the deferred deletions posted
        // meanwhile, so objects freed through deleteLater are counted too.
        QElapsedTimer close;
        close.start();
        b->close();
        b.reset();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        closeMs = close.nsecsElapsed() / 1e6;
    }
    // With one iteration per argument, these hold that single run's figures.
    state.counters["rss_kb_per_entry"] = kbPerEntry;
    state.counters["close_ms"] = closeMs;
    state.counters["scroll_page_max_ms"] = scrollMaxMs;
}

} // namespace

// Runs with 500 and 10,000 entries; the reported time is the one given through SetIterationTime.
BENCHMARK(BM_LoadScheduleIntoWindow)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    // The offscreen platform is only a default; a platform already chosen in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    // The example configuration names its include relative to the source tree, so the working
    // directory is switched only while it is read.
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR));
    config().readFile(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/config.cfg"));
    QDir::setCurrent(oldDir);
    // Set after the file is read, so it overrides whatever the example configuration says for this
    // key.
    config().set(QStringLiteral("CONNECT_TO_STARS"), QStringLiteral("0"), QStringLiteral("0"));
    readOptionTables();
    // Without the element table, the process ends with 1 before any benchmark runs.
    if (!xrayDataBase().tryLoad(QStringLiteral(":XrayDataBase2.txt")))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
