// Round trip of one command: this client -> stars-server -> measurement
// program -> stars-server -> this client, on loopback. Uses sim-target when it
// is built, else an in-process node that answers the same way.

#include "amsg.h"
#include "starsclient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Both paths are fixed at build time from macros; keyDir supplies Orvex.key for the client and
// Zoltrec.key for the measurement side.
const QString keyDir = QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys");
const QString serverBin = QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
const QString simBin = QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target");

// Does nothing if the process is not running. Otherwise it asks the process to end, kills it if it
// is still running after 3 s, and the second wait reaps the killed process.
void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000))
        p.kill();
    p.waitForFinished(3000);
}

quint16 startServer(QProcess &server)
{
    server.start(serverBin, {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QStringLiteral("0"), QStringLiteral("--keys"), keyDir});
    QByteArray out;
    // Output can arrive in pieces, so reading continues until at least one full line has arrived.
    while (!out.contains('\n')) {
        if (!server.waitForReadyRead(10000))
            return 0;
        out += server.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("listening on "))
        return 0;
    return line.mid(line.lastIndexOf(':') + 1).toUShort();
}

// Stand-in for the measurement program: answers every command on its remote
// channel with "@Cmd Ok:".
class EchoNode : public QObject
{
public:
    // Handshake: the server sends a number, and the node replies with its name and the key at that
    // number modulo the key count. For example, challenge 7 with 3 keys sends keys[1]. It returns
    // false if the key file can't be opened, no challenge arrives within 5 s, or the reply is not
    // the Ok line.
    bool login(quint16 port)
    {
        QFile keyFile(keyDir + QStringLiteral("/Zoltrec.key"));
        if (!keyFile.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QStringList keys;
        while (!keyFile.atEnd())
            keys << QString::fromLatin1(keyFile.readLine()).simplified();
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForReadyRead(5000) || !socket.canReadLine())
            return false;
        const int challenge = socket.readLine().trimmed().toInt();
        socket.write("Zoltrec " + keys.at(challenge % keys.size()).toLatin1() + '\n');
        if (!socket.waitForReadyRead(5000) || !socket.readLine().startsWith("System>Zoltrec Ok:"))
            return false;
        // Connected only after the handshake, so the blocking reads above are not raced by this
        // handler. Only lines parsed as Ask get a reply, sent from toFull back to the sender as
        // "@" plus the command and " Ok:".
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            while (socket.canReadLine()) {
                AMsg m;
                if (m.parse(QString::fromUtf8(socket.readLine())) && m.type == Ask)
                    socket.write(QStringLiteral("%1>%2 @%3 Ok:\n").arg(m.toFull, m.from, m.msg).toLatin1());
            }
        });
        return true;
    }

    QTcpSocket socket;
};

struct Setup {
    QProcess server;
    QProcess sim;
    std::unique_ptr<EchoNode> echo;
    std::unique_ptr<StarsClient> stars;
    bool usingSim = false;

    ~Setup()
    {
        // Client sockets close first, then the sim and the server processes are stopped.
        stars.reset();
        echo.reset();
        stop(sim);
        stop(server);
    }

    // Sends one command and runs the event loop until its answer arrives.
    bool roundTrip(int timeoutMs)
    {
        QEventLoop loop;
        bool answered = false;
        // Only the GetBlockNum answer ends the wait; other answers pass by. The connection is
        // removed before returning, so each call has its own handler on its own local loop.
        const auto c = QObject::connect(stars.get(), &StarsClient::anyAns, &loop, [&](const AMsg &m) {
            if (m.msg == QLatin1String("GetBlockNum")) {
                answered = true;
                loop.quit();
            }
        });
        // The timer is parented to the loop, so a timed-out wait quits it and the timer goes away
        // with it.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        stars->sendCmd(QString(), QStringLiteral("Zoltrec.remote"), QStringLiteral("GetBlockNum"));
        // If the handler already ran inside sendCmd, exec is skipped. Its earlier quit would not
        // stop a later exec, which would then wait for the full timeout.
        if (!answered)
            loop.exec();
        QObject::disconnect(c);
        return answered;
    }

    // Returns an empty string on success, otherwise the reason, which BM_RoundTrip passes to
    // SkipWithError.
    QString start()
    {
        if (!QFileInfo(serverBin).isExecutable())
            return QStringLiteral("stars-server not built");
        const quint16 port = startServer(server);
        if (port == 0)
            return QStringLiteral("stars-server did not start");

        stars = std::make_unique<StarsClient>();
        stars->setHost(QStringLiteral("127.0.0.1"));
        stars->setPort(QString::number(port));
        stars->setNodeName(QStringLiteral("Orvex"));
        stars->setKeyFile(keyDir + QStringLiteral("/Orvex.key"));
        QEventLoop loop;
        QObject::connect(stars.get(), &StarsClient::starsIsReady, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        stars->connectToStars();
        // Returns on starsIsReady or after 5 s; isConnected then decides whether the client got
        // in.
        loop.exec();
        if (!stars->isConnected())
            return QStringLiteral("client login failed");

        // sim-target is used when it is built and starts within 5 s; otherwise the in-process echo
        // node takes its place.
        if (QFileInfo(simBin).isExecutable()) {
            sim.start(simBin, {QStringLiteral("--port"), QString::number(port), QStringLiteral("--key"),
                               keyDir + QStringLiteral("/Zoltrec.key"), QStringLiteral("--time-scale"),
                               QStringLiteral("0")});
            usingSim = sim.waitForStarted(5000);
        }
        if (!usingSim) {
            echo = std::make_unique<EchoNode>();
            if (!echo->login(port))
                return QStringLiteral("echo node login failed");
        }
        // The measurement program logs in on its own time: wait for its first answer.
        for (int i = 0; i < 50; ++i) {
            if (roundTrip(200))
                return QString();
        }
        return QStringLiteral("no answer from Zoltrec.remote");
    }
};

void BM_RoundTrip(benchmark::State &state)
{
    Setup setup;
    const QString error = setup.start();
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::vector<double> us;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Manual time covers only sendCmd through to the answer, not the loop bookkeeping.
        timer.start();
        if (!setup.roundTrip(5000)) {
            state.SkipWithError("answer lost");
            break;
        }
        const double seconds = double(timer.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    // Upper median, e.g. index 1000 of 2000 samples. p99 takes floor(n*0.99) capped at the last
    // index; for 10 samples, 9.9 gives index 9, the maximum.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    state.SetLabel(setup.usingSim ? "via sim-target" : "via in-process echo node");
}
BENCHMARK(BM_RoundTrip)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The QCoreApplication must exist before any QProcess, socket or event loop is used.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
