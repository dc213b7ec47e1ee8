/*
 * Times one full measurement run of a 50-entry schedule in the application's main window, against
 * a real stars-server and sim-target started as child processes. The helpers start in order: the
 * server first, then the sim on the port the server reports. The example configuration is then
 * loaded and pointed at that port and key, a schedule file is written into a temporary directory,
 * and the Body window is shown with every prompt acknowledged by a queued handler. Each iteration
 * starts the measurement and spins the event loop until Exec::finished. The results are reported
 * as ms per entry, as a ratio to a 70 ms floor, and as the executor's longest tick.
 */
#include "body.h"
#include "config.h"
#include "optiontables.h"
#include "prompt.h"
#include "scheduleedit.h"
#include "xraydb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Starts a helper program and waits for the line that says it is up.
bool startHelper(QProcess &p, const QString &program, const QStringList &args, const QString &waitFor,
                 QString *out)
{
    // Appends stdout to *out until it contains waitFor, 15 s pass, or the process stops running.
    // out keeps everything read, so the caller can parse it.
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    QElapsedTimer t;
    t.start();
    while (!out->contains(waitFor) && t.elapsed() < 15000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        *out += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    return out->contains(waitFor);
}

void stopHelper(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000))
        p.kill();
    // The final wait uses Qt's default 30 s timeout and reaps a killed process.
    p.waitForFinished();
}

} // namespace

// A schedule of 50 standard Cu entries at one holder position run against
// sim-target at time scale 0, so that only this program's own pace counts.
// Each entry needs seven ticks of the executor's 10 ms timer at least (stages
// 0-1, 2, 3-5, 6, 7, 8, 9), so 70 ms per entry is the floor.
static void BM_Run50EntrySchedule(benchmark::State &state)
{
    constexpr int entries = 50;
    constexpr double floorMsPerEntry = 70.0;
    QTemporaryDir dir;
    QProcess server;
    QString serverOut;
    if (!startHelper(server, QStringLiteral(STARS_SERVER_BINARY),
                     {"--host", "127.0.0.1", "--port", "0", "--keys", PRAVIX_SOURCE_DIR "/examples/keys"},
                     QStringLiteral("listening on "), &serverOut)) {
        state.SkipWithError("stars-server did not start");
        return;
    }
    const QString port = QRegularExpression(QStringLiteral("listening on [^\\s]*:(\\d+)")).match(serverOut).captured(1);
    QProcess sim;
    QString simOut;
    if (!startHelper(sim, QStringLiteral(SIM_TARGET_BINARY),
                     {"--port", port, "--key", PRAVIX_SOURCE_DIR "/examples/keys/Zoltrec.key", "--time-scale", "0"},
                     QStringLiteral("ready"), &simOut)) {
        stopHelper(server);
        state.SkipWithError("sim-target did not start");
        return;
    }

    // The example config and tables are loaded relative to the source tree, then the working
    // directory moves to the temporary directory so files written by the run land there.
    QDir::setCurrent(PRAVIX_SOURCE_DIR);
    config().clear();
    config().readFile(QStringLiteral("examples/config.cfg"));
    config().set(QStringLiteral("STARS_PORT"), port, port);
    config().set(QStringLiteral("KEY_ON_STARS"), PRAVIX_SOURCE_DIR "/examples/keys/Orvex.key",
                 PRAVIX_SOURCE_DIR "/examples/keys/Orvex.key");
    readOptionTables();
    xrayDataBase().load(QStringLiteral(":XrayDataBase2.txt"));
    QDir::setCurrent(dir.path());

    const QString path = dir.filePath(QStringLiteral("fifty.csv"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            state.SkipWithError("cannot write the schedule");
            return;
        }
        for (int i = 0; i < entries; i++)
            f.write(QStringLiteral("7,S%1,bench %1,,Cu-%1.dat,Cu,K,Y\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8());
    }

    auto body = std::make_unique<Body>();
    bool finished = false;
    // Queued, so finished is set only once control is back in the event loop that the waiting loop
    // below runs.
    QObject::connect(body->exec(), &Exec::finished, body.get(), [&finished](bool) { finished = true; },
                     Qt::QueuedConnection);
    // The operator acknowledges every prompt at once.
    QObject::connect(body->prompter(), &Prompter::changedMsgs, body.get(), [&body] {
        const QList<Prompt *> open = body->prompter()->openPrompts();
        if (!open.isEmpty())
            open.first()->findChild<QPushButton *>(QStringLiteral("PromptOk"))->click();
    }, Qt::QueuedConnection);
    body->show();
    QElapsedTimer wait;
    wait.start();
    // Spins for up to 15 s until the TargetReady label carries this stylesheet, then continues
    // whether or not it did.
    while (body->findChild<QLabel *>(QStringLiteral("TargetReady"))->styleSheet()
                   != QStringLiteral("background-color: rgb(211, 255, 241);")
           && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    body->findChild<QCheckBox *>(QStringLiteral("ClearOnLoad"))->setChecked(true);
    body->setSavingSchedule(false);
    body->scheduleFileSelected(path);

    double totalMs = 0;
    for (auto _ : state) {
        finished = false;
        QElapsedTimer t;
        t.start();
        body->startMeas();
        // Each run may take up to 120 s before it counts as not ended.
        while (!finished && t.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!finished) {
            state.SkipWithError("the run did not end");
            break;
        }
        const double ms = double(t.nsecsElapsed()) / 1e6;
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    // Averaged over iterations and entries: 3 runs totalling 21,000 ms give 140 ms/entry and x
    // floor 2.0.
    const double perEntry = totalMs / double(state.iterations()) / entries;
    state.counters["ms/entry"] = perEntry;
    state.counters["x floor"] = perEntry / floorMsPerEntry;
    state.counters["maxTick_us"] = double(body->exec()->maxTickNs()) / 1000.0;
    // The window is destroyed before the helper processes it talks to are stopped.
    body.reset();
    stopHelper(sim);
    stopHelper(server);
}
BENCHMARK(BM_Run50EntrySchedule)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    // Set before QApplication is created, so the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
