/*
 * Runs the two command-line modes of the web view: serving the beamlines over HTTP, and adding a
 * login to the web users file. runServe parses the arguments, calls startUp, and then either hands
 * off to addWebUser or resolves the listen address and users file. It refuses to serve beyond
 * loopback without logins. For each configured beamline it builds a BeamlineLink and a
 * RecordReader and passes raw pointers to both into one WebServer, which accepts connections
 * through GuardedTcpServer. After the event loop ends it destroys the server before the readers
 * and links it points into.
 */
#include "servecli.h"

#include "beamline.h"
#include "beamlinelink.h"
#include "commandwords.h"
#include "recordreader.h"
#include "settings.h"
#include "startup.h"
#include "webdebug.h"
#include "webserver.h"
#include "webusers.h"
#include "xraydb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTranslator>

#include <cstring>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

// Every failure in this file returns ExitUsage, including a port that cannot be bound and an
// unwritable users file.
enum ExitCode { ExitOk = 0, ExitUsage = 2 };

// Bytes one connection may have waiting unread: far more than any request
// the web view takes, so a client that sends without end is cut off.
constexpr qint64 maxBufferedBytes = 256 * 1024;
// Counted against the sockets still parented to the server, so a 201st open connection from one
// address is refused.
constexpr int maxConnectionsPerAddress = 200;

// Accepts connections for the HTTP server, and refuses what would only
// fill its memory: too many connections from one address, or a request
// that keeps growing.
class GuardedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        // If the descriptor cannot be adopted, the connection is dropped without ever reaching the
        // HTTP server.
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // The socket is already a child here, so the loop skips it by identity to count only the
        // others from the same peer.
        const QHostAddress peer = socket->peerAddress();
        int fromThere = 0;
        for (QTcpSocket *s : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            fromThere += s != socket && s->peerAddress() == peer ? 1 : 0;
        if (fromThere >= maxConnectionsPerAddress) {
            // A refused socket never enters the pending queue, so the HTTP server never sees it.
            socket->abort();
            socket->deleteLater();
            return;
        }
        // Connected before the HTTP server's own reader, so it sees the bytes first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The check sees only what is unread at this moment: a client that sends more than 256
            // KiB before the HTTP server drains it is aborted.
            if (socket->bytesAvailable() > maxBufferedBytes)
                socket->abort();
        });
        // Queues the socket so that nextPendingConnection returns it, as QTcpServer would for a
        // connection it had accepted itself.
        addPendingConnection(socket);
    }
};

// error holds one message for the whole command line; an empty error means the arguments are
// usable.
struct ServeArgs {
    bool addUser = false;
    QString listen;
    QString userName;
    QString role;
    QString error;
};

ServeArgs parseArgs(const QStringList &args)
{
    ServeArgs a;
    QCommandLineParser parser;
    prepareParser(parser);
    // --listen is the only option here that takes a value.
    const QSet<QString> valued = {QStringLiteral("listen")};
    parser.addOption(QCommandLineOption(QStringLiteral("listen"), QString(), QStringLiteral("value")));
    parser.addOption(QCommandLineOption(QStringLiteral("serve")));
    parser.addOption(QCommandLineOption(QStringLiteral("add-web-user")));
    const CommandWords words = commandWords(args, valued, valued);
    parser.parse(words.words);
    a.addUser = parser.isSet(QStringLiteral("add-web-user"));
    if (parser.isSet(QStringLiteral("serve")) && a.addUser)
        a.error = QStringLiteral("--serve and --add-web-user go alone");
    // This check runs after the --serve/--add-web-user conflict and overwrites its message, while
    // the later checks only fill an empty error.
    if (words.missingValue.contains(QStringLiteral("listen")))
        a.error = QStringLiteral("--listen needs ADDRESS:PORT");
    a.listen = parser.value(QStringLiteral("listen"));
    QStringList unknown = words.badOptions;
    for (const QString &name : parser.unknownOptionNames())
        unknown << QStringLiteral("--") + name;
    if (!unknown.isEmpty() && a.error.isEmpty())
        a.error = QStringLiteral("unknown option %1 (pravix --serve [-c FILE] [--listen ADDRESS:PORT], "
                                 "pravix --add-web-user NAME ROLE)")
                          .arg(unknown.first());
    const QStringList positional = parser.positionalArguments();
    if (a.addUser) {
        // With fewer than two words, value() yields empty strings, so userName and role are empty,
        // but error is already set.
        if (positional.size() != 2 && a.error.isEmpty())
            a.error = QStringLiteral("--add-web-user needs NAME and ROLE (viewer or operator)");
        a.userName = positional.value(0);
        a.role = positional.value(1);
    } else if (!positional.isEmpty() && a.error.isEmpty()) {
        a.error = QStringLiteral("unexpected argument [%1]").arg(positional.first());
    }
    return a;
}

// The password from the terminal without echo, or the first line of standard input.
QByteArray readPassword(QTextStream &err)
{
    // On a terminal, echo is turned off and a prompt goes to standard error. From a pipe, the
    // first line is read with no prompt, which lets scripts supply the password.
    const bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        err << "Password: " << Qt::flush;
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (tty) {
        // The old settings are restored before returning, and a newline is written because the
        // Enter key was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        err << '\n' << Qt::flush;
    }
    return line.toUtf8();
}

int addWebUser(const ServeArgs &a, QTextStream &err)
{
    const QString path = settings().webUsers.trimmed();
    if (path.isEmpty()) {
        err << "pravix: WEB_USERS names no users file in the configuration\n";
        return ExitUsage;
    }
    const auto role = WebUsers::roleOf(a.role);
    if (!role) {
        err << "pravix: the role is viewer or operator, not [" << a.role << "]\n";
        return ExitUsage;
    }
    const QByteArray password = readPassword(err);
    // The length is counted in UTF-8 bytes: four two-byte characters make 8 bytes and pass.
    if (password.size() < 8) {
        err << "pravix: the password needs at least 8 characters\n";
        return ExitUsage;
    }
    QString error;
    if (!WebUsers::addUser(path, a.userName, *role, password, &error)) {
        err << "pravix: " << error << '\n';
        return ExitUsage;
    }
    err << "user " << a.userName << " (" << a.role << ") written to " << QFileInfo(path).absoluteFilePath() << '\n';
    return ExitOk;
}

} // namespace

// Splitting at the last colon keeps an IPv6 host whole. "[::1]:8080" gives host ::1 and port 8080.
// ":8080" fails because the host is empty, "::1:8080" fails for lacking brackets, "host:" fails on
// the empty port, and port 0 is accepted.
std::optional<ListenAddress> parseListenAddress(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = t.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return std::nullopt;   // an IPv6 address goes in brackets
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    QHostAddress address;
    // "localhost" is mapped to the IPv4 loopback, since setAddress takes only literal addresses.
    if (host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host))
        return std::nullopt;
    return ListenAddress{address, quint16(port)};
}

bool needsLogins(const QHostAddress &address)
{
    // Any address that is not loopback needs logins, the any-address included.
    return !address.isLoopback();
}

bool isServeCommand(int argc, char **argv)
{
    // Scans the raw argv before any QCoreApplication exists. Only the exact words match, so
    // "--serve=x" does not.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && (std::strcmp(argv[i], "--serve") == 0 || std::strcmp(argv[i], "--add-web-user") == 0))
            return true;
    }
    return false;
}

int runServe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const ServeArgs a = parseArgs(app.arguments());
    // Usage errors are reported before startUp runs.
    if (!a.error.isEmpty()) {
        err << "pravix: " << a.error << '\n';
        return ExitUsage;
    }
    QTranslator translator;
    QTranslator qtTranslator;
    startUp(app, translator, qtTranslator, app.arguments());
    // settings() is read only after startUp, and that includes adding a user.
    if (a.addUser)
        return addWebUser(a, err);

    const Settings &s = settings();
    // --listen on the command line wins over the configured WEB_USERS listen setting, webListen.
    const QString listenText = a.listen.isEmpty() ? s.webListen : a.listen;
    const std::optional<ListenAddress> listen = parseListenAddress(listenText);
    if (!listen) {
        err << "pravix: cannot listen on [" << listenText << "]: ADDRESS:PORT expected\n";
        return ExitUsage;
    }
    std::optional<WebUsers> users;
    if (!s.webUsers.trimmed().isEmpty()) {
        QString error;
        users = WebUsers::readFile(s.webUsers.trimmed(), &error);
        // A named users file that cannot be read is fatal, even on loopback.
        if (!users) {
            err << "pravix: " << error << '\n';
            return ExitUsage;
        }
    }
    // An empty users file counts as no logins.
    if (needsLogins(listen->address) && (!users || users->isEmpty())) {
        err << "pravix: refusing to serve on " << listenText
            << " without logins: set WEB_USERS to a users file (pravix --add-web-user NAME ROLE), "
               "or listen on loopback\n";
        return ExitUsage;
    }
    QStringList problems;
    const QList<BeamlineConfig> configs = readBeamlines(s, &problems);
    for (const QString &p : std::as_const(problems))
        err << "pravix: " << p << '\n';
    // Problems in single beamlines are only reported; serving stops only when no beamline is left.
    if (configs.isEmpty()) {
        err << "pravix: no beamline to serve\n";
        return ExitUsage;
    }
    // The spectra are analysed with the element table, as in the window.
    xrayDataBase().load(qEnvironmentVariable("PRAVIX_XRAY_RESOURCE", QStringLiteral(":XrayDataBase2.txt")));

    std::vector<std::unique_ptr<BeamlineLink>> links;
    std::vector<std::unique_ptr<RecordReader>> readers;
    QList<WebServer::Beamline> beamlines;
    for (const BeamlineConfig &c : configs) {
        // A beamline with a problem is still served after its problem is printed.
        if (!c.problem.isEmpty())
            err << "pravix: beamline " << c.name << ": " << c.problem << '\n';
        links.push_back(std::make_unique<BeamlineLink>(c));
        readers.push_back(std::make_unique<RecordReader>(c));
        // WebServer::Beamline receives raw pointers, and the two vectors keep ownership.
        beamlines.append({links.back().get(), readers.back().get()});
    }
    auto server = std::make_unique<WebServer>(beamlines, users);
    // Parented to the server, so the TCP server is destroyed along with it.
    auto *tcp = new GuardedTcpServer(server.get());
    if (!tcp->listen(listen->address, listen->port)) {
        err << "pravix: cannot listen on " << listenText << ": " << tcp->errorString() << '\n';
        return ExitUsage;
    }
    server->bind(tcp);
    // The links start only once the port is bound and tied to the server.
    for (auto &l : links)
        l->start();
    // The port chosen for port 0, for scripts and tests.
    err << "pravix: serving " << configs.size() << " beamline(s) on http://"
        << (listen->address.protocol() == QAbstractSocket::IPv6Protocol
                    ? QLatin1Char('[') + listen->address.toString() + QLatin1Char(']')
                    : listen->address.toString())
        << ':' << tcp->serverPort() << '/' << (users ? " with logins" : " read-only, without logins") << Qt::endl;
    onTerminationSignals(server.get(), [] { QCoreApplication::quit(); });
    const int code = app.exec();
    // The server goes first because it holds raw pointers into readers and links, and the readers
    // go before the links.
    server.reset();
    readers.clear();
    links.clear();
    return code;
}
