/*
 * Turns the command line into StarsServer options and checks each value's range. The first bad
 * value ends the process through fail. After that it installs the quit-signal watch, starts
 * listening, reports the bound address on stdout and runs the event loop; the loop's return value
 * becomes the exit code.
 */
#include "buildcommit.h"
#include "pravixversion.h"
#include "starsserver.h"
#include "serverdebug.h"

#include "quitsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

// Writes the reason to stderr with the program name in front and returns 2. main returns that
// value at once, so every setup error ends the process with the same status.
int fail(const QString &text)
{
    std::fprintf(stderr, "stars-server: %s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("stars-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRAVIX_VERSION " (commit %1)").arg(QLatin1String(pravixCommit())));
    // A pattern is set only when the environment gives none, so a user's own QT_MESSAGE_PATTERN
    // still wins.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yy/MM/dd hh:mm:ss.zzz} stars-server: %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "stars-server " PRAVIX_VERSION " (Pravix)\n"
            "Routes STARS lines between nodes that log in with a key from the key directory."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"),
            QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("H"),
            QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"),
            QStringLiteral("TCP port, 0 picks a free one (default 6057)."), QStringLiteral("P"),
            QStringLiteral("6057"));
    const QCommandLineOption keysOpt(QStringLiteral("keys"),
            QStringLiteral("Directory holding one NODE.key file per node."), QStringLiteral("DIR"));
    const QCommandLineOption maxLineOpt(QStringLiteral("max-line"),
            QStringLiteral("Longest accepted line in bytes (default 65536)."), QStringLiteral("BYTES"),
            QStringLiteral("65536"));
    const QCommandLineOption challengeOpt(QStringLiteral("challenge"),
            QStringLiteral("Send this challenge instead of a random one."), QStringLiteral("N"));
    const QCommandLineOption maxQueueOpt(QStringLiteral("max-queue"),
            QStringLiteral("Unsent output a connection may hold before it is dropped, in bytes (default 4194304)."),
            QStringLiteral("BYTES"), QStringLiteral("4194304"));
    const QCommandLineOption loginTimeoutOpt(QStringLiteral("login-timeout"),
            QStringLiteral("Seconds a connection has to log in before it is closed (default 10)."),
            QStringLiteral("S"), QStringLiteral("10"));
    parser.addOptions({hostOpt, portOpt, keysOpt, maxLineOpt, challengeOpt, maxQueueOpt, loginTimeoutOpt});
    parser.process(app);

    StarsServer::Options opt;
    const QString host = parser.value(hostOpt);
    // setAddress takes numeric addresses only, so the name localhost is mapped to the loopback
    // address by hand; any other text must parse as an address.
    if (host == QLatin1String("localhost"))
        opt.host = QHostAddress(QHostAddress::LocalHost);
    else if (!opt.host.setAddress(host))
        return fail(QStringLiteral("bad host address %1").arg(host));

    bool ok = false;
    // Port 0 is accepted: the system then picks a free port, and serverPort() reports the real one
    // below.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("bad port %1").arg(parser.value(portOpt)));
    opt.port = quint16(port);

    if (!parser.isSet(keysOpt))
        return fail(QStringLiteral("--keys DIR is required"));
    opt.keyDir = parser.value(keysOpt);
    if (!QDir(opt.keyDir).exists())
        return fail(QStringLiteral("key directory %1 does not exist").arg(opt.keyDir));

    const qlonglong maxLine = parser.value(maxLineOpt).toLongLong(&ok);
    // The line limit runs from 1 byte up to and including 2^30 bytes.
    if (!ok || maxLine < 1 || maxLine > (qlonglong(1) << 30))
        return fail(QStringLiteral("bad --max-line %1").arg(parser.value(maxLineOpt)));
    opt.maxLine = qsizetype(maxLine);

    const qlonglong maxQueue = parser.value(maxQueueOpt).toLongLong(&ok);
    // The upper bound, 1 << 32, equals the 4294967296 named in the message and is itself allowed.
    if (!ok || maxQueue < 1024 || maxQueue > (qlonglong(1) << 32))
        return fail(QStringLiteral("bad --max-queue %1 (1024 to 4294967296)").arg(parser.value(maxQueueOpt)));
    opt.maxQueue = maxQueue;

    const double loginTimeout = parser.value(loginTimeoutOpt).toDouble(&ok);
    if (!ok || !(loginTimeout >= 0.01 && loginTimeout <= 86400))
        return fail(QStringLiteral("bad --login-timeout %1 (0.01 to 86400 seconds)").arg(parser.value(loginTimeoutOpt)));
    // Seconds are rounded to the nearest millisecond: 2.5 gives 2500 ms, and 0.0104 gives 10.4 +
    // 0.5 = 10.9, truncated to 10 ms. The 0.01 lower bound keeps the timeout at least 10 ms.
    opt.loginTimeoutMs = int(loginTimeout * 1000.0 + 0.5);

    if (parser.isSet(challengeOpt)) {
        const qlonglong challenge = parser.value(challengeOpt).toLongLong(&ok);
        // This is the same range that random challenges fall in, since the server masks those with
        // 0x7fffffff.
        if (!ok || challenge < 0 || challenge > 0x7fffffff)
            return fail(QStringLiteral("bad --challenge %1 (0 to 2147483647)").arg(parser.value(challengeOpt)));
        opt.challenge = challenge;
    }

    if (!quitsignals::watch(app))
        return fail(QStringLiteral("cannot watch for signals"));

    StarsServer server(opt);
    // The error text shows the host exactly as it was typed, even when it was mapped to loopback
    // above.
    if (!server.listen())
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(server.errorString()));

    // The printed address and port are the ones actually bound. With port 0 this is the only place
    // the chosen port appears. The flush makes the line visible at once to a process reading
    // stdout through a pipe.
    std::printf("listening on %s:%u\n", qPrintable(server.serverAddress().toString()),
                unsigned(server.serverPort()));
    std::fflush(stdout);
    qCInfo(lcServer).noquote() << "keys from" << QDir(opt.keyDir).absolutePath();

    const int rc = app.exec();
    qCInfo(lcServer) << "stopped";
    return rc;
}
