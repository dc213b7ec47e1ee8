// Feeds arbitrary input to the web view's own request handling: the first
// byte chooses the users file reader, the language and cookie readers, or a
// whole HTTP request sent to the server over loopback (routes, query
// parameters, forms, cookies). What must hold: no crash, an answer of the
// HTTP kind or a closed connection, and never a byte of a file outside the
// pages' assets.

#include "beamlinelink.h"
#include "recordreader.h"
#include "webserver.h"
#include "webusers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

// Last: its check() would clash with names in the Qt headers.
#include "../fuzzcheck.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Rig {
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<BeamlineLink> link;
    std::unique_ptr<RecordReader> reader;
    // Without users (every route open) and with them (logins, sessions, tokens).
    std::unique_ptr<WebServer> open;
    std::unique_ptr<WebServer> guarded;
    quint16 openPort = 0;
    quint16 guardedPort = 0;
};

quint16 serve(WebServer &server)
{
    WebServer::Limits limits;
    limits.requestsPerSecond = 1e9;
    limits.burst = 1e9;
    limits.failedLoginsPerWindow = 1 << 30;
    server.setLimits(limits);
    auto *tcp = new QTcpServer(&server);
    tcp->listen(QHostAddress::LocalHost, 0);
    server.bind(tcp);
    return tcp->serverPort();
}

Rig *rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    rig = new Rig;
    rig->app = std::make_unique<QCoreApplication>(*argc, *argv);
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.problem = QStringLiteral("not followed while fuzzing");
    c.historyDb = rig->dir.filePath(QStringLiteral("none.sqlite"));
    c.dataDir = rig->dir.path();
    rig->link = std::make_unique<BeamlineLink>(c);
    rig->reader = std::make_unique<RecordReader>(c);
    WebUsers users = WebUsers::parse(
            "op operator $argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNo\n");
    const QList<WebServer::Beamline> lines{{rig->link.get(), rig->reader.get()}};
    rig->open = std::make_unique<WebServer>(lines, std::nullopt);
    rig->guarded = std::make_unique<WebServer>(lines, users);
    rig->openPort = serve(*rig->open);
    rig->guardedPort = serve(*rig->guarded);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray raw(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: {
        QStringList errors;
        const WebUsers users = WebUsers::parse(raw, &errors);
        check(users.size() + errors.size() <= raw.count('\n') + 1);
        return 0;
    }
    case 1: {
        const qsizetype cut = raw.indexOf('\n');
        const QString lang = WebServer::languageOf(raw.left(cut), cut < 0 ? QByteArray() : raw.mid(cut + 1));
        check(lang == QLatin1String("en") || lang == QLatin1String("ja"));
        return 0;
    }
    default:
        break;
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, data[0] % 4 == 2 ? rig->openPort : rig->guardedPort);
    QDeadlineTimer deadline(2000);
    while (socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    socket.write(raw);
    // An unfinished request is ended, so that every input gets its answer.
    socket.write("\r\n\r\n");
    QByteArray answer;
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        answer += socket.readAll();
        // A whole answer, or the start of the event stream, is enough.
        const qsizetype head = answer.indexOf("\r\n\r\n");
        if (head >= 0 && (answer.contains("text/event-stream") || answer.size() > head + 4 || answer.contains("Content-Length: 0")))
            break;
    }
    answer += socket.readAll();
    socket.abort();
    check(answer.isEmpty() || answer.startsWith("HTTP/1.1 "));
    check(!answer.contains("root:x:0:0"));
    return 0;
}
