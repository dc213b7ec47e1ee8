/*
 * Follows a running Pravix from outside. Arguments and configuration give the watcher's node, its
 * key file and the server. Watch answers the server's challenge with one of the keys and logs in.
 * It then asks flgon and listnodes for Pravix's node and prints each "_" event that node sends,
 * with a time stamp. A single-shot timer of three heartbeat intervals is restarted by each
 * heartbeat. Every path ends in finish(), which leaves QCoreApplication::exec() once with the exit
 * code.
 */
#include "watchcli.h"

#include "commandwords.h"
#include "settings.h"
#include "runstatepublisher.h"
#include "startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Returned by runWatch or handed to QCoreApplication::exit; the values are the process's exit
// codes.
enum ExitCode { ExitFinished = 0, ExitStopped = 1, ExitUsage = 2, ExitGone = 3 };

// A key file is a handful of short lines; a line from the server is short too.
constexpr qint64 maxKeyFileSize = 1 << 20;
// The socket buffer holds maxLine + 1 bytes, so readLines can tell a line with no newline that has
// grown past this cap.
constexpr qint64 maxLine = 1 << 20;
// Time the server has to answer the connection and the login.
constexpr int loginTimeoutMs = 10000;

// error keeps only the first problem found; later ones are dropped by fail in parseArgs.
struct WatchArgs {
    QString node;
    QString keyFile;
    QString error;
};

class WatchText
{
    Q_DECLARE_TR_FUNCTIONS(Watch)
};

// Gives the namespace's messages the translation context "Watch".
QString tr(const char *text)
{
    return WatchText::tr(text);
}

// Only --node and --key take values; --watch is the flag that chose this mode. Every other option
// or positional word becomes an error.
WatchArgs parseArgs(const QStringList &args)
{
    WatchArgs w;
    auto fail = [&w](const QString &text) {
        if (w.error.isEmpty())
            w.error = text;
    };
    QCommandLineParser parser;
    prepareParser(parser);
    const QSet<QString> valued = {QStringLiteral("node"), QStringLiteral("key")};
    for (const QString &name : valued)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    parser.addOption(QCommandLineOption(QStringLiteral("watch")));
    // A node name or a key file never begins with "-": such a word is the next option.
    const CommandWords words = commandWords(args, valued, valued);
    parser.parse(words.words);
    QHash<QString, int> seen;
    for (const QString &name : parser.optionNames()) {
        if (!valued.contains(name))
            continue;
        // seen counts each occurrence of a name, so "--node a --node b" reads "a" and then "b",
        // and the last one stays.
        const QString v = parser.values(name).value(seen[name]++);
        // A valued option with no word after it is reported; it is never given an empty value.
        if (words.missingValue.contains(name))
            fail(tr("%1 needs a value").arg(QStringLiteral("--") + name));
        else
            (name == QLatin1String("node") ? w.node : w.keyFile) = v;
    }
    // badOptions from commandWords and the parser's unknown names are reported the same way.
    QStringList unknown = words.badOptions;
    for (const QString &name : parser.unknownOptionNames())
        unknown << QStringLiteral("--") + name;
    for (const QString &a : std::as_const(unknown))
        fail(tr("unknown option %1 (with --watch: --node NAME --key FILE)").arg(a));
    for (const QString &a : parser.positionalArguments())
        fail(tr("unexpected argument [%1]").arg(a));
    return w;
}

// Rejects "System", which is the sender the server uses for its own replies. It also rejects '>'
// (the sender/command separator in each line) and '.' (the node/suffix split in watching). Blanks,
// control and non-ASCII characters are refused as well.
bool isNodeName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String("System"))
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('.') || c == QLatin1Char('>')
            || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// The keys of a key file as the STARS client reads them: one per line, white
// space simplified, a blank line an empty key.
QStringList readKeys(const QString &path)
{
    QStringList keys;
    QFile file(path);
    // Not a regular file, not openable, or over the cap: the empty list, which runWatch reports as
    // "no key in the key file".
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > maxKeyFileSize)
        return keys;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A final newline leaves one empty element; dropping it makes "a\nb\n" two keys, not three.
    // Blank lines inside the file stay as empty keys.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (const QString &l : std::as_const(lines))
        keys.append(l.simplified());
    return keys;
}

// Follows one Pravix through the server until the run ends or Pravix is gone.
class Watch : public QObject
{
public:
    Watch(const QString &ownNode, const QStringList &ownKeys, const QString &pravixNode, double heartbeatSeconds,
          QTextStream &output, QTextStream &errors)
        : node(ownNode), keys(ownKeys), pravix(pravixNode), heartbeatS(heartbeatSeconds), out(output), err(errors)
    {
        socket.setReadBufferSize(maxLine + 1);
        connect(&socket, &QTcpSocket::readyRead, this, &Watch::readLines);
        connect(&socket, &QTcpSocket::disconnected, this, [this] { lost(tr("the STARS server closed the connection")); });
        // Only errors that leave the socket unconnected end the watch; a disconnect can also
        // arrive through disconnected, and lost ignores a second call.
        connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (socket.state() == QAbstractSocket::UnconnectedState)
                lost(socket.errorString());
        });
        loginTimer.setSingleShot(true);
        connect(&loginTimer, &QTimer::timeout, this, [this] { lost(tr("no login within %1 s").arg(loginTimeoutMs / 1000)); });
        heartbeatTimer.setSingleShot(true);
        heartbeatTimer.setTimerType(Qt::PreciseTimer);
        // No heartbeat yet suggests Pravix may not publish, or may use another HEARTBEAT_S; after
        // at least one, silence means it is gone.
        connect(&heartbeatTimer, &QTimer::timeout, this, [this] {
            if (heartbeats == 0)
                say(tr("no heartbeat from %1 in %2 s: it is gone, or it does not publish (PUBLISH_RUN_STATE 1, "
                       "the same HEARTBEAT_S)").arg(pravix).arg(3 * heartbeatS));
            else
                say(tr("no heartbeat from %1 for %2 s: it is gone").arg(pravix).arg(3 * heartbeatS));
            finish(ExitGone);
        });
    }

    // The login timer starts before connecting, so a host that never answers also ends the watch.
    // The return value is the code given to finish().
    int run(const QString &host, quint16 port)
    {
        loginTimer.start(loginTimeoutMs);
        socket.connectToHost(host, port);
        return QCoreApplication::exec();
    }

private:
    // Moves strictly Challenge, then Login, then Watching. The first line received is the
    // challenge and the second is the login reply.
    enum class State { Challenge, Login, Watching };

    void readLines()
    {
        // Once done is set, any lines still buffered are left unread.
        while (socket.canReadLine() && !done) {
            QByteArray line = socket.readLine();
            line.replace("\r", "");
            line.replace("\n", "");
            handle(line);
        }
        // A buffer of more than maxLine bytes with no newline means one line overflowed the cap.
        if (!done && !socket.canReadLine() && socket.bytesAvailable() > maxLine)
            lost(tr("a line from the server is too long"));
    }

    void handle(const QByteArray &line)
    {
        switch (state) {
        case State::Challenge:
            sendKey(line);
            return;
        case State::Login:
            // Only a reply starting "System>NODE Ok:" counts as a login; anything else exits with
            // ExitUsage and quotes at most 200 characters.
            if (!line.startsWith("System>" + node.toUtf8() + " Ok:")) {
                err << QStringLiteral("pravix: ") << tr("login as %1 refused: %2").arg(node, QString::fromUtf8(line).left(200))
                    << '\n';
                finish(ExitUsage);
                return;
            }
            loginTimer.stop();
            state = State::Watching;
            // The server reports Pravix's departure to whoever asked flgon; the
            // node list says whether it is there now.
            send("System flgon " + pravix.toUtf8());
            send("System listnodes");
            return;
        case State::Watching:
            watching(line);
            return;
        }
    }

    void sendKey(const QByteArray &challengeLine)
    {
        bool ok = false;
        // A non-numeric challenge, or one outside 32 bits, is taken as 0, which picks the first
        // key.
        qint64 challenge = challengeLine.trimmed().toLongLong(&ok);
        if (!ok || challenge > std::numeric_limits<qint32>::max() || challenge < std::numeric_limits<qint32>::min())
            challenge = 0;
        // keys is never empty here, since runWatch refuses an empty key file. With challenge -7
        // and 3 keys, -7 % 3 is -1 and llabs gives 1, the second key.
        const qsizetype index = qsizetype(std::llabs(challenge % keys.size()));
        state = State::Login;
        socket.write(node.toLatin1() + ' ' + keys.at(index).toLatin1() + '\n');
    }

    void send(const QByteArray &text)
    {
        socket.write(node.toUtf8() + '>' + text + '\n');
    }

    // Lines read "FROM>TO BODY". For "P.x>W _Heartbeat 5", from is "P.x", fromNode is "P" and body
    // is "_Heartbeat 5".
    void watching(const QByteArray &line)
    {
        const qsizetype gt = line.indexOf('>');
        const qsizetype blank = line.indexOf(' ');
        // Lines without a '>' before the first blank are skipped.
        if (gt < 0 || blank < 0 || gt > blank)
            return;
        const QByteArray from = line.left(gt);
        const QByteArray fromNode = from.left(from.indexOf('.') < 0 ? from.size() : from.indexOf('.'));
        const QByteArray body = line.mid(blank + 1).trimmed();
        if (from == "System") {
            systemAnswer(body);
            return;
        }
        if (fromNode != pravix.toUtf8() || !body.startsWith('_'))
            return;
        const QByteArray event = body.mid(1);
        if (event == "Disconnected") {
            say(tr("%1 left the STARS server").arg(pravix));
            finish(ExitGone);
            return;
        }
        if (event == "Connected") {
            say(tr("%1 is on the STARS server again").arg(pravix));
            return;
        }
        say(printable(event));
        // Each heartbeat pushes the deadline three intervals ahead.
        if (event.startsWith("Heartbeat ") || event == "Heartbeat") {
            ++heartbeats;
            heartbeatTimer.start(heartbeatMs());
        }
        // "RunFinished " is 12 characters, so mid(12) is the outcome word. Only "ok" gives
        // ExitFinished; any other word gives ExitStopped.
        if (event.startsWith("RunFinished ")) {
            const QByteArray how = event.mid(12).trimmed();
            finish(how == "ok" ? ExitFinished : ExitStopped);
        }
    }

    void systemAnswer(const QByteArray &body)
    {
        // A flgon reply without " Ok:" is a refusal and exits with ExitUsage.
        if (body.startsWith("@flgon ") && !body.contains(" Ok:")) {
            err << QStringLiteral("pravix: ") << tr("the server refused flgon %1: %2").arg(pravix, QString::fromUtf8(body))
                << '\n';
            finish(ExitUsage);
        } else if (body.startsWith("@listnodes")) {
            // "@listnodes" is 10 characters; the names follow it, separated by blanks.
            const QList<QByteArray> nodes = body.mid(10).simplified().split(' ');
            if (!nodes.contains(pravix.toUtf8())) {
                say(tr("%1 is not on the STARS server").arg(pravix));
                finish(ExitGone);
                return;
            }
            say(tr("watching %1 as %2 (heartbeat every %3 s)").arg(pravix, node).arg(heartbeatS));
            // The heartbeat deadline is first armed here, only once Pravix is known to be on the
            // server.
            heartbeatTimer.start(heartbeatMs());
        }
    }

    // Text from the wire as it may go to a terminal or a log: control
    // characters become "?".
    static QString printable(const QByteArray &text)
    {
        QString s = QString::fromUtf8(text);
        for (QChar &c : s) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = QLatin1Char('?');
        }
        return s;
    }

    // Three intervals in milliseconds: heartbeatS 2.5 gives 7500.
    int heartbeatMs() const
    {
        return int(std::lround(3 * heartbeatS * 1000.0));
    }

    void lost(const QString &why)
    {
        if (done)
            return;
        // Failing before the login completes is a usage problem (ExitUsage); failing after it
        // means Pravix can no longer be followed (ExitGone).
        if (state == State::Watching) {
            say(tr("lost the STARS server (%1): %2 cannot be watched").arg(why, pravix));
            finish(ExitGone);
        } else {
            err << QStringLiteral("pravix: ") << tr("cannot log in to the STARS server: %1").arg(why) << '\n';
            finish(ExitUsage);
        }
    }

    void say(const QString &text)
    {
        out << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << ' ' << text << Qt::endl;
    }

    // Runs once. Disconnecting the socket's signals keeps its later close or error from calling
    // lost again, and both timers stop so no message follows the exit.
    void finish(int code)
    {
        if (done)
            return;
        done = true;
        err.flush();
        out.flush();
        socket.disconnect(this);
        heartbeatTimer.stop();
        loginTimer.stop();
        QCoreApplication::exit(code);
    }

    QString node;
    QStringList keys;
    QString pravix;
    double heartbeatS;
    QTextStream &out;
    QTextStream &err;
    QTcpSocket socket;
    QTimer loginTimer;
    QTimer heartbeatTimer;
    State state = State::Challenge;
    bool done = false;
    int heartbeats = 0;
};

} // namespace

// Scans the raw argv before any Qt object exists; only the exact word "--watch" counts.
bool isWatchCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--watch") == 0)
            return true;
    }
    return false;
}

// Bad arguments end with ExitUsage before start-up runs.
int runWatch(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const WatchArgs w = parseArgs(app.arguments());
    if (!w.error.isEmpty()) {
        err << QStringLiteral("pravix: ") << w.error << '\n';
        return ExitUsage;
    }
    QTranslator translator;
    QTranslator qtTranslator;
    startUp(app, translator, qtTranslator, app.arguments());

    // The node and key come from the command line or the configuration; there
    // is no key of its own to fall back on.
    const Settings &s = settings();
    // A command-line value wins; otherwise the configuration's WATCH_NODE and WATCH_KEY are used,
    // trimmed.
    const QString node = !w.node.isEmpty() ? w.node : s.watchNode.trimmed();
    const QString keyFile = !w.keyFile.isEmpty() ? w.keyFile : s.watchKey.trimmed();
    // The node to watch is Pravix's own configured node name.
    const QString pravix = s.nodeName.trimmed();
    const QString host = s.starsHost.trimmed();
    bool ok = false;
    const uint port = s.starsPort.trimmed().toUInt(&ok);
    QString problem;
    if (node.isEmpty() || keyFile.isEmpty())
        problem = tr("--watch needs --node NAME and --key FILE (or WATCH_NODE and WATCH_KEY in the configuration)");
    else if (!isNodeName(node))
        problem = tr("bad node name [%1]").arg(node);
    else if (!isNodeName(pravix) || node == pravix)
        problem = tr("the watcher's node [%1] must differ from Pravix's node [%2]").arg(node, pravix);
    else if (!ok || port == 0 || port > 65535)
        problem = tr("bad STARS_PORT [%1]").arg(s.starsPort);
    QStringList keys;
    if (problem.isEmpty()) {
        // The key file is read only when everything else is valid, so the first error reported is
        // an argument or configuration one.
        keys = readKeys(keyFile);
        if (keys.isEmpty())
            problem = tr("no key in the key file [%1]").arg(QFileInfo(keyFile).absoluteFilePath());
    }
    if (!problem.isEmpty()) {
        err << QStringLiteral("pravix: ") << problem << '\n';
        return ExitUsage;
    }
    // The heartbeat interval comes from the same configuration the publisher reads, so both sides
    // expect the same interval.
    Watch watch(node, keys, pravix, RunStatePublisher::heartbeatSecondsByConfig(), out, err);
    return watch.run(host, quint16(port));
}
