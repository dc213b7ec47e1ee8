// The web view's figures: an event on the wire reaching 50 open pages, the
// History answer over a record of 10,000 runs, and the memory of
// pravix --serve following 10 beamlines.
#include "beamlinelink.h"
#include "recordreader.h"
#include "recordschema.h"
#include "recordtarget.h"
#include "webserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Points at the temporary directory owned by main; key files, configurations and the history
// record are all written there.
QTemporaryDir *workDir = nullptr;

// True only when the file opened and every byte was written; an existing file is truncated first.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Polls done, handling events for up to 5 ms per round, until it holds or ms have passed. The
// condition is checked before the deadline, so one that is already true succeeds even with ms of
// 0.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The real stars-server on a free port with keys for the given nodes.
struct StarsServer {
    QProcess proc;
    // Stays 0 until start has read the listening port.
    quint16 port = 0;

    // Writes a key file per node, named after the node and holding "<node>-key", then starts the
    // server on port 0. The port is the number after the last ':' of the server's first output
    // line, so a line ending ":40123" gives 40123. The call fails if no line comes within 10 s or
    // if the number reads as 0.
    bool start(const QStringList &nodes)
    {
        for (const QString &n : nodes)
            writeFile(QDir(workDir->path()).filePath(n + QStringLiteral(".key")), n.toLatin1() + "-key\n");
        proc.start(QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server"),
                   {QStringLiteral("--keys"), workDir->path(), QStringLiteral("--port"), QStringLiteral("0")});
        if (!proc.waitForStarted(5000) || !waitUntil([this] { return proc.canReadLine(); }, 10000))
            return false;
        const QByteArray line = proc.readLine().trimmed();
        port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
        return port != 0;
    }
    // Runs on every early return of a benchmark, so the server process never outlives it.
    ~StarsServer()
    {
        proc.kill();
        proc.waitForFinished(5000);
    }
};

// A node logged in to the server that answers GetRunState and sends events.
struct FakePravix {
    QTcpSocket socket;
    // The entry number given in GetRunState answers; the benchmark updates it before each event.
    int entry = 1;

    // Reads and discards the server's first line, sends the name and its key, and needs an answer
    // containing "Ok:". Only then is the answering handler installed.
    bool login(quint16 port, const QByteArray &name)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!waitUntil([this] { return socket.canReadLine(); }, 5000))
            return false;
        socket.readLine();
        socket.write(name + ' ' + name + "-key\n");
        if (!waitUntil([this] { return socket.canReadLine(); }, 5000) || !socket.readLine().contains("Ok:"))
            return false;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this, name] {
            // A readyRead may bring several lines or only part of one; only complete lines are
            // taken.
            while (socket.canReadLine()) {
                const QByteArray line = socket.readLine().trimmed();
                // The answer goes back to the sender named before '>': for "Web>Orvex GetRunState"
                // it begins "Orvex>Web @GetRunState".
                if (line.endsWith(" GetRunState"))
                    socket.write(name + '>' + line.left(line.indexOf('>')) + " @GetRunState running entry="
                                 + QByteArray::number(entry) + " count=100 prompts=0 end=- stage=Scanning\n");
            }
        });
        return true;
    }
};

// An event on the wire, until every one of 50 open pages has it (p99 of all
// deliveries as the counter p99_ms; the time shown is the slowest page's).
void BM_EventToFiftyPages(benchmark::State &state)
{
    StarsServer stars;
    // Two nodes: Orvex for the fake program and Web for the link.
    if (!stars.start({QStringLiteral("Orvex"), QStringLiteral("Web")})) {
        state.SkipWithError("stars-server did not start");
        return;
    }
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.starsHost = QStringLiteral("127.0.0.1");
    c.starsPort = stars.port;
    c.pravixNode = QStringLiteral("Orvex");
    c.webNode = QStringLiteral("Web");
    // Matches the content of Web.key without its newline.
    c.webKeys = {QStringLiteral("Web-key")};
    c.heartbeatS = 60;
    FakePravix pravix;
    if (!pravix.login(stars.port, "Orvex")) {
        state.SkipWithError("the fake Pravix did not log in");
        return;
    }
    BeamlineLink link(c);
    // The link has no record reader here. The listener is parented to the server, so it is deleted
    // with it, and port 0 lets the system choose a free port.
    WebServer server({{&link, nullptr}}, std::nullopt);
    auto *tcp = new QTcpServer(&server);
    tcp->listen(QHostAddress::LocalHost, 0);
    server.bind(tcp);
    link.start();
    // The result is not checked; the stream setup below follows either way.
    waitUntil([&] { return link.live().present; }, 10000);

    constexpr int pages = 50;
    std::vector<std::unique_ptr<QTcpSocket>> streams;
    std::vector<QByteArray> heard(pages);
    // The pages are not read while connecting; the loop drains them first.
    for (int i = 0; i < pages; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), tcp->serverPort());
        s->write("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
        streams.push_back(std::move(s));
    }
    waitUntil([&] { return server.streamCount() == pages; }, 10000);
    std::vector<double> latencies;
    int entry = 1;
    // Each round uses a new entry number and drains everything already received, such as headers
    // and earlier events, so only new bytes are searched.
    for (auto _ : state) {
        ++entry;
        for (auto &h : heard)
            h.clear();
        for (int i = 0; i < pages; ++i)
            streams[i]->readAll();
        // For entry 2 this is "entry":2, followed by a comma, and the comma keeps it from matching
        // entry 20.
        const QByteArray wanted = "\"entry\":" + QByteArray::number(entry) + ',';
        QElapsedTimer t;
        t.start();
        // Set before the event is sent, so any GetRunState answer the link asks for reports the
        // same entry.
        pravix.entry = entry;
        pravix.socket.write("Orvex>System _EntryStarted " + QByteArray::number(entry) + " 100\n");
        std::vector<bool> got(pages, false);
        int left = pages;
        QDeadlineTimer deadline(10000);
        // Handles events in 1 ms slices and reads each page that has not yet seen the event. A
        // page's latency is the time from sending to the moment its text is first found; ten
        // seconds is the limit.
        while (left > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (int i = 0; i < pages; ++i) {
                if (got[i])
                    continue;
                heard[i] += streams[i]->readAll();
                if (heard[i].contains(wanted)) {
                    got[i] = true;
                    --left;
                    latencies.push_back(t.nsecsElapsed() / 1e6);
                }
            }
        }
        if (left > 0) {
            state.SkipWithError("an event did not reach every page");
            return;
        }
    }
    // Latencies of every page in every round are pooled: 50 rounds of 50 give 2,500, and index
    // 2,475 is taken as p99.
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_ms"] = latencies.at(size_t(latencies.size() * 0.99));
    state.counters["max_ms"] = latencies.back();
}

// A record of 10,000 runs of three entries each, written straight through SQL.
QString record10k()
{
    // Built once per process and cached; the memory benchmark reuses the same file.
    static QString path;
    if (!path.isEmpty())
        return path;
    path = workDir->filePath(QStringLiteral("history10k.sqlite"));
    QString error;
    {
        // The inner scope destroys the database handle and queries before the named connection is
        // removed, as Qt requires.
        QSqlDatabase db = RecordTarget::parse(path)->connect(QStringLiteral("fill"), false, &error);
        int found = 0;
        RecordSchema::migrate(db, &found, &error);
        // One transaction covers all 40,000 inserts.
        db.transaction();
        QSqlQuery run(db), entry(db);
        run.prepare(QStringLiteral("INSERT INTO runs (id, started_at, ended_at, outcome, schedule_file, host,"
                                   " user_name, entry_count) VALUES (?, ?, ?, ?, ?, 'bl01', 'op', 3)"));
        entry.prepare(QStringLiteral("INSERT INTO entries (run_id, position, holder, sample, element, data_file,"
                                     " field_list, similarity_key, started_at, ended_at, outcome, error_text)"
                                     " VALUES (?, ?, '1', ?, 'Cu', 'd.dat', '[]', 'Cu/K', ?, ?, ?, ?)"));
        // Run r starts r hours after a point 10,000 hours back, so the last run starts now. Each
        // run ends 3,000,000 ms later, every tenth is stopped, and schedule names repeat every 300
        // runs.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(10000) * 3600000;
        for (int r = 1; r <= 10000; ++r) {
            const qint64 t = start + qint64(r) * 3600000;
            run.addBindValue(r);
            run.addBindValue(t);
            run.addBindValue(t + 3000000);
            run.addBindValue(r % 10 == 0 ? QStringLiteral("stopped") : QStringLiteral("finished"));
            run.addBindValue(QStringLiteral("/home/op/s%1.csv").arg(r % 300));
            run.exec();
            for (int p = 0; p < 3; ++p) {
                entry.addBindValue(r);
                entry.addBindValue(p);
                // Samples are numbered 3r + p, so run 1 holds S-3, S-4 and S-5, and no name
                // repeats.
                entry.addBindValue(QStringLiteral("S-%1").arg(r * 3 + p));
                entry.addBindValue(t + p * 1000000);
                entry.addBindValue(t + p * 1000000 + 900000);
                // An entry fails when r + p is a multiple of 17: run 16, position 1, for example.
                const bool failed = (r + p) % 17 == 0;
                entry.addBindValue(failed ? QStringLiteral("failed") : QStringLiteral("finished"));
                entry.addBindValue(failed ? QStringLiteral("the beam was lost") : QString());
                entry.exec();
            }
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return path;
}

// One History page over HTTP (state.range(0): 0 the last 50 runs, 1 the
// same with a text filter, 2 as CSV), from the request to the last byte.
void BM_HistoryOf10000Runs(benchmark::State &state)
{
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.problem = QStringLiteral("not followed");
    c.historyDb = record10k();
    BeamlineLink link(c);
    RecordReader reader(c);
    // The link is never started; the answers come from the reader over the 10,000-run record.
    WebServer server({{&link, &reader}}, std::nullopt);
    WebServer::Limits limits;
    // The burst limit is raised to 1e9 for the loop's back-to-back requests.
    limits.burst = 1e9;
    server.setLimits(limits);
    auto *tcp = new QTcpServer(&server);
    tcp->listen(QHostAddress::LocalHost, 0);
    server.bind(tcp);
    const QByteArray query = state.range(0) == 0 ? "last=50"
                           : state.range(0) == 1 ? "last=50&text=s17"
                                                 : "last=50&format=csv";
    for (auto _ : state) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), tcp->serverPort());
        // A fresh connection per round, closed by the server after the answer.
        s.write("GET /api/history?bl=BL1&" + query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // The answer is complete once the header end is found and the body holds Content-Length
        // bytes: with the blank line at offset 120 and a length of 5,000, 5,124 bytes are needed.
        const bool whole = waitUntil([&] {
            answer += s.readAll();
            const qsizetype head = answer.indexOf("\r\n\r\n");
            if (head < 0)
                return false;
            const qsizetype at = answer.indexOf("Content-Length: ");
            const qsizetype length = answer.mid(at + 16, answer.indexOf('\r', at) - at - 16).toLongLong();
            return answer.size() >= head + 4 + length;
        }, 10000);
        // Only the status line is checked, not the body.
        if (!whole || !answer.startsWith("HTTP/1.1 200")) {
            state.SkipWithError("no answer");
            return;
        }
    }
}

// pravix --serve following 10 beamlines (their servers up, nobody at the
// other end): its resident memory after every page has been asked for once
// and 10 pages follow the events. Counter rss_MB.
void BM_ServeMemoryTenBeamlines(benchmark::State &state)
{
    StarsServer stars;
    // Web plus Pravix0 to Pravix9; no node logs in as any Pravix, so nobody is at the other end.
    QStringList nodes = {QStringLiteral("Web")};
    for (int i = 0; i < 10; ++i)
        nodes << QStringLiteral("Pravix%1").arg(i);
    if (!stars.start(nodes)) {
        state.SkipWithError("stars-server did not start");
        return;
    }
    QByteArray serving;
    // Each beamline gets its own file naming its node, the Web key file and the shared 10,000-run
    // record. The serving file then lists them as BL0 to BL9.
    for (int i = 0; i < 10; ++i) {
        const QString cfg = workDir->filePath(QStringLiteral("bl%1.cfg").arg(i));
        writeFile(cfg, "STARS_IP 127.0.0.1\nSTARS_PORT " + QByteArray::number(stars.port) + "\nNAME_ON_STARS Pravix"
                               + QByteArray::number(i) + "\nWEB_NODE Web\nWEB_KEY "
                               + workDir->filePath(QStringLiteral("Web.key")).toUtf8() + "\nHISTORY_DB "
                               + record10k().toUtf8() + "\nHEARTBEAT_S 5\n");
        serving += "WEB_BEAMLINE BL" + QByteArray::number(i) + ' ' + cfg.toUtf8() + '\n';
    }
    const QString servingCfg = workDir->filePath(QStringLiteral("serve.cfg"));
    writeFile(servingCfg, serving);
    for (auto _ : state) {
        QProcess serve;
        serve.start(QStringLiteral(PRAVIX_APP_BINARY),
                    {QStringLiteral("--serve"), QStringLiteral("-c"), servingCfg, QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0")});
        serve.setReadChannel(QProcess::StandardError);
        // The first line on standard error must carry the address.
        if (!serve.waitForStarted(5000) || !waitUntil([&] { return serve.canReadLine(); }, 10000)) {
            state.SkipWithError("pravix --serve did not start");
            return;
        }
        const QByteArray line = serve.readLine();
        const qsizetype at = line.indexOf("http://127.0.0.1:");
        const quint16 port = quint16(line.mid(at + 17, line.indexOf('/', at + 17) - at - 17).toUInt());
        std::vector<std::unique_ptr<QTcpSocket>> open;
        // Waits only for the first bytes, not the whole answer. Only event streams are kept open;
        // other sockets are destroyed at the end of the lambda, closing them.
        auto ask = [&](const QByteArray &path, bool keep) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QStringLiteral("127.0.0.1"), port);
            s->write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            QTcpSocket *raw = s.get();
            waitUntil([raw] { return raw->bytesAvailable() > 0; }, 10000);
            if (keep)
                open.push_back(std::move(s));
        };
        // Forty requests in all, leaving ten event streams open.
        for (int i = 0; i < 10; ++i) {
            const QByteArray bl = "BL" + QByteArray::number(i);
            ask("/floor", false);
            ask("/api/history?bl=" + bl, false);
            ask("/api/schedule?bl=" + bl, false);
            ask("/api/events", true);
        }
        // The summaries of every record read, and a little time to settle.
        QThread::msleep(1500);
        QCoreApplication::processEvents();
        // Reads the child's VmRSS through its process id, so 204,800 kB is reported as 200 MB; the
        // figure stays 0 if the file cannot be read.
        QFile status(QStringLiteral("/proc/%1/status").arg(serve.processId()));
        double rssKb = 0;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &l : status.readAll().split('\n')) {
                if (l.startsWith("VmRSS:"))
                    rssKb = l.mid(6).trimmed().split(' ').value(0).toDouble();
            }
        }
        state.counters["rss_MB"] = rssKb / 1024.0;
        // The kept sockets are destroyed at the end of this iteration, after the server has been
        // stopped.
        serve.terminate();
        serve.waitForFinished(5000);
    }
}

} // namespace

// Fifty event rounds, ten requests for each of the three History queries, and a single memory
// measurement.
BENCHMARK(BM_EventToFiftyPages)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HistoryOf10000Runs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ServeMemoryTenBeamlines)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Lives until main returns, so the cached record and key files last across every benchmark.
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
