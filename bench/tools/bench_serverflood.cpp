// What one misbehaving node costs the real stars-server: its resident memory
// and the round trip of a well-behaved node while the flood runs, for a node
// that never reads, a listnodes flood with unread answers, floods of refused
// lines with long control-laden names, and a stream of wrong keys.

#include "floods.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using floods::Flood;

// The server with the flood nodes' keys, its log going to a file.
struct ServerProc {
    // Declared before proc, so the directory with its keys and log is removed only after the
    // destructor has stopped the server.
    QTemporaryDir dir;
    QProcess proc;
    quint16 port = 0;
    QString logPath;

    // Writes one key file per flood node, starts the server on port 0 with stderr going to the
    // log, and reads the listening line. Returns false if any step fails or no valid port appears
    // within 10 s.
    bool start()
    {
        const QString keys = dir.filePath(QStringLiteral("keys"));
        if (!dir.isValid() || !QDir().mkpath(keys))
            return false;
        for (const floods::Node &n : floods::floodNodes()) {
            QFile f(keys + QLatin1Char('/') + QString::fromLatin1(n.name) + QStringLiteral(".key"));
            if (!f.open(QIODevice::WriteOnly) || f.write(n.key + '\n') < 0)
                return false;
        }
        logPath = dir.filePath(QStringLiteral("server.log"));
        proc.setStandardErrorFile(logPath);
        proc.start(QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server"),
                   {QStringLiteral("--keys"), keys, QStringLiteral("--port"), QStringLiteral("0")});
        if (!proc.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(10000);
        // Each wait gets the time left of the 10 s deadline but never less than 1 ms, so an
        // expired deadline cannot become an unbounded wait.
        while (!proc.canReadLine() && proc.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            ;
        const QByteArray listening = proc.readLine().trimmed();
        // If no line arrived, listening is empty, port is 0 and the check below fails.
        port = quint16(listening.mid(listening.lastIndexOf(':') + 1).toUInt());
        return listening.startsWith("listening on ") && port != 0;
    }

    ~ServerProc()
    {
        // Terminate, then kill if it is still running after 5 s.
        proc.terminate();
        if (!proc.waitForFinished(5000))
            proc.kill();
    }
};

// Each iteration uses a fresh server. A well-behaved node "Good" logs in, the server's RSS and log
// size are noted, and the flood runs for ms milliseconds in the background while probe measures
// Good's round trips. The counters come from the last iteration.
void runFlood(benchmark::State &state, int ms, const std::function<void(Flood &, quint16)> &body)
{
    for (auto _ : state) {
        ServerProc server;
        if (!server.start()) {
            state.SkipWithError("stars-server did not start");
            return;
        }
        floods::Raw good;
        // Any reply other than exactly the Ok line ends the benchmark with an error.
        if (good.login(server.port, "Good", "good-key") != "System>Good Ok:") {
            state.SkipWithError("the good node could not log in");
            return;
        }
        const qint64 pid = server.proc.processId();
        const qint64 logBefore = QFileInfo(server.logPath).size();
        const qint64 rssBefore = floods::rssKiB(pid);
        Flood flood;
        const quint16 port = server.port;
        // The port is captured by value; body is captured by reference and outlives the flood,
        // which is stopped before runFlood returns.
        flood.start(ms, [&body, port](Flood &f) { body(f, port); });
        const floods::Probe p = floods::probe(good, "Good", pid, flood, rssBefore);
        flood.stop();
        // Rates use the flood's measured duration, not the planned ms. For example, 30,000 lines
        // over 3,000 ms give flood_per_s 10,000.
        const double seconds = double(flood.elapsedMs()) / 1000.0;
        // Only log bytes written since logBefore count, converted to MiB.
        const double logMiB = double(QFileInfo(server.logPath).size() - logBefore) / (1024.0 * 1024.0);
        state.counters["p50_ms"] = p.percentile(0.5);
        state.counters["p99_ms"] = p.percentile(0.99);
        state.counters["pings_lost"] = p.lost;
        state.counters["rss_growth_MiB"] = p.growthMiB();
        state.counters["flood_count"] = double(flood.count.load());
        state.counters["flood_per_s"] = double(flood.count.load()) / seconds;
        state.counters["log_MiB_per_s"] = logMiB / seconds;
    }
}

void BM_SlowConsumer(benchmark::State &state)
{
    runFlood(state, 3000, [](Flood &f, quint16 port) { floods::slowConsumer(f, port, 50'000'000); });
}
// One iteration per benchmark, since each starts its own server. Real time is reported because the
// work happens in other processes and threads.
BENCHMARK(BM_SlowConsumer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListnodesUnread(benchmark::State &state)
{
    runFlood(state, 3000, [](Flood &f, quint16 port) { floods::listnodesFlood(f, port, 3'000'000); });
}
BENCHMARK(BM_ListnodesUnread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongNamesBeforeLogin(benchmark::State &state)
{
    runFlood(state, 3000, [](Flood &f, quint16 port) { floods::longNameFlood(f, port, 1'000'000); });
}
BENCHMARK(BM_LongNamesBeforeLogin)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpoofedSenders(benchmark::State &state)
{
    runFlood(state, 3000, [](Flood &f, quint16 port) { floods::spoofFlood(f, port, 50'000'000); });
}
BENCHMARK(BM_SpoofedSenders)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WrongKeys(benchmark::State &state)
{
    runFlood(state, 3000, [](Flood &f, quint16 port) { floods::loginFlood(f, port, 1'000'000); });
}
BENCHMARK(BM_WrongKeys)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The login of a node with the right key while, from the same address, a
// node hammers with a wrong key, eight misconfigured nodes do the same and 32
// connections wait to log in and never do: its latency in ms.
void BM_GoodLoginDuringLoginFloods(benchmark::State &state)
{
    for (auto _ : state) {
        ServerProc server;
        // The keys directory is read before start() so the eight Bad keys, each "bad-key", can be
        // added to it afterwards.
        const QString keys = server.dir.filePath(QStringLiteral("keys"));
        if (!server.start()) {
            state.SkipWithError("stars-server did not start");
            return;
        }
        for (int i = 0; i < 8; ++i) {
            QFile f(keys + QStringLiteral("/Bad%1.key").arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write("bad-key\n") < 0) {
                state.SkipWithError("no key file");
                return;
            }
        }
        const quint16 port = server.port;
        std::vector<std::unique_ptr<Flood>> floods;
        // Nine floods: indices 0-7 use the names Bad0 to Bad7 and index 8 uses "Target". Each may
        // run up to 60 s and all are stopped after the measured logins.
        for (int i = 0; i < 9; ++i) {
            floods.push_back(std::make_unique<Flood>());
            const QByteArray name = i == 8 ? QByteArray("Target") : "Bad" + QByteArray::number(i);
            floods.back()->start(60000, [port, name](Flood &f) { floods::loginFlood(f, port, 1'000'000, name); });
        }
        // Every flood has earned a delay of a second or more.
        QDeadlineTimer deadline(30000);
        // Polls every 10 ms until every flood's count has reached 5, or until 30 s have passed.
        auto heldBack = [&floods] {
            return std::all_of(floods.begin(), floods.end(), [](const auto &f) { return f->count >= 5; });
        };
        while (!heldBack() && !deadline.hasExpired())
            ::usleep(10000);
        // 32 connections each read their challenge and then stay silent, held open until the
        // iteration ends.
        std::vector<std::unique_ptr<floods::Raw>> idle;
        for (int i = 0; i < 32; ++i) {
            idle.push_back(std::make_unique<floods::Raw>());
            QByteArray challenge;
            idle.back()->open(port);
            idle.back()->readLine(challenge);
        }
        QList<double> ms;
        for (int i = 0; i < 50; ++i) {
            // Alternates between floodNodes entries 2 and 3. Each login is timed from connect to
            // reply, and any refusal ends the benchmark.
            const floods::Node n = floods::floodNodes().at(i % 2 == 0 ? 2 : 3); // Sender, Flooder
            floods::Raw good;
            QElapsedTimer clock;
            clock.start();
            const QByteArray reply = good.login(port, n.name, n.key);
            ms.append(double(clock.nsecsElapsed()) / 1e6);
            if (reply != "System>" + n.name + " Ok:") {
                state.SkipWithError("a good login was refused");
                return;
            }
            good.close();
            ::usleep(20000); // the server notices the close before the name is used again
        }
        for (auto &f : floods)
            f->stop();
        // With 50 samples, p50 is index 25 (the upper median) and the max is the last element.
        std::sort(ms.begin(), ms.end());
        state.counters["login_p50_ms"] = ms.at(ms.size() / 2);
        state.counters["login_max_ms"] = ms.last();
    }
}
BENCHMARK(BM_GoodLoginDuringLoginFloods)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The QCoreApplication must exist before any QProcess is used.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
