// Routing throughput of the real stars-server: ten logged-in nodes, each
// sending a batch of lines to the next one, until every line has arrived.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Nodes N0 to N9 form a ring: Ni sends to N(i+1) mod 10, so N9 sends to N0.
constexpr int nodeCount = 10;

// Waits until a whole line is buffered, within 5 s in total, and returns it trimmed. Returns false
// on timeout or if the socket gives no more data.
bool readLine(QTcpSocket &s, QByteArray &line)
{
    QDeadlineTimer deadline(5000);
    while (!s.canReadLine()) {
        if (deadline.hasExpired() || !s.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    line = s.readLine().trimmed();
    return true;
}

// The server process and the logged-in nodes, for one benchmark run.
struct Network {
    // Also passed as the server's --keys directory; every node N0 to N9 gets the same key,
    // "bench-key".
    QTemporaryDir keys;
    QProcess server;
    std::vector<std::unique_ptr<QTcpSocket>> nodes;
    QString error;

    bool start()
    {
        for (int i = 0; i < nodeCount; ++i) {
            QFile f(keys.filePath(QStringLiteral("N%1.key").arg(i)));
            if (!f.open(QIODevice::WriteOnly) || f.write("bench-key\n") < 0)
                return fail("cannot write key files");
        }
        // stdout stays readable for the listening line, and stderr is discarded.
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server"),
                     {QStringLiteral("--keys"), keys.path(), QStringLiteral("--port"), QStringLiteral("0")});
        if (!server.waitForStarted(5000))
            return fail("stars-server did not start");
        QDeadlineTimer deadline(10000);
        while (!server.canReadLine() && server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            ;
        const QByteArray listening = server.readLine().trimmed();
        const quint16 port = quint16(listening.mid(listening.lastIndexOf(':') + 1).toUInt());
        if (!listening.startsWith("listening on ") || port == 0)
            return fail("no listening line");
        // Each node connects, reads and ignores its challenge, and sends its name and key; only
        // "System>N<i> Ok:" is accepted. If a later node fails, the nodes already logged in are
        // still cleaned up by the destructor.
        for (int i = 0; i < nodeCount; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QStringLiteral("127.0.0.1"), port);
            QByteArray line;
            if (!s->waitForConnected(5000) || !readLine(*s, line))
                return fail("no challenge");
            const QByteArray name = "N" + QByteArray::number(i);
            s->write(name + " bench-key\n");
            if (!readLine(*s, line) || line != "System>" + name + " Ok:")
                return fail("login refused");
            nodes.push_back(std::move(s));
        }
        return true;
    }

    // Stores the reason and returns false, so start() can write return fail(...).
    bool fail(const char *what)
    {
        error = QString::fromLatin1(what);
        return false;
    }

    ~Network()
    {
        // The sockets close before the server is asked to stop.
        nodes.clear();
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
    }
};

void BM_RoutingTenNodes(benchmark::State &state)
{
    const int batch = int(state.range(0));
    Network net;
    if (!net.start()) {
        state.SkipWithError(qPrintable(net.error));
        return;
    }
    std::vector<QByteArray> payload(nodeCount);
    for (int i = 0; i < nodeCount; ++i) {
        const QByteArray line = "N" + QByteArray::number(i) + ">N" + QByteArray::number((i + 1) % nodeCount)
                + ".remote SetBlock 0 8800 8950 0 2 100\n";
        // Each node sends batch copies of its line per iteration, e.g. with batch 100, N3 sends
        // 100 lines to N4.remote.
        payload[i] = line.repeated(batch);
    }

    qint64 received = 0;
    qint64 wanted = 0;
    QEventLoop loop;
    QObject context;
    for (auto &s : net.nodes) {
        QTcpSocket *sock = s.get();
        // Counts newlines rather than reads, so a line split across two reads counts once, when
        // its newline arrives. The total is shared across all nodes and the loop quits when it
        // reaches wanted. The handlers belong to context and are dropped with it.
        QObject::connect(sock, &QTcpSocket::readyRead, &context, [&received, &wanted, &loop, sock] {
            received += sock->readAll().count('\n');
            if (received >= wanted)
                loop.quit();
        });
    }
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // exit(1) tells a timeout apart from the normal quit, for which exec returns 0.
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });

    for (auto _ : state) {
        received = 0;
        // Reset before writing, so the handlers compare against this iteration's target, e.g.
        // batch 1000 gives 10,000 lines.
        wanted = qint64(batch) * nodeCount;
        for (int i = 0; i < nodeCount; ++i)
            net.nodes[i]->write(payload[i]);
        // Allows 30 s per iteration before declaring lines lost.
        watchdog.start(30000);
        if (loop.exec() != 0) {
            state.SkipWithError("lines went missing");
            break;
        }
        watchdog.stop();
    }
    state.SetItemsProcessed(state.iterations() * qint64(batch) * nodeCount);
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * batch * nodeCount,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoutingTenNodes)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
