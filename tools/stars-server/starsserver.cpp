#include "starsserver.h"
#include "serverdebug.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcServer, "pravix.tools.server")

namespace {

// A key file is a handful of short lines; anything bigger is not a key file.
constexpr qint64 maxKeyFileSize = 1 << 20;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

qsizetype skipBlanks(const QByteArray &s, qsizetype i)
{
    while (i < s.size() && isBlank(s.at(i)))
        ++i;
    return i;
}

qsizetype itemEnd(const QByteArray &s, qsizetype i)
{
    while (i < s.size() && !isBlank(s.at(i)))
        ++i;
    return i;
}

QByteArray nodeOf(const QByteArray &name)
{
    const qsizetype dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guessed key was right.
bool sameKey(const QString &a, const QString &b)
{
    const qsizetype n = qMax(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned ca = i < a.size() ? a.at(i).unicode() : 0u;
        const unsigned cb = i < b.size() ? b.at(i).unicode() : 0u;
        diff |= ca ^ cb;
    }
    return diff == 0;
}

} // namespace

bool readKeyFile(const QString &path, QStringList &keys)
{
    keys.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxKeyFileSize)
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    // The final LF ends the last line; it does not start an extra empty key.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (const QString &line : std::as_const(lines))
        keys.append(line.simplified());
    return true;
}

bool isValidNodeName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '/' || c == '\\' || c == '.' || c == '>')
            return false;
    }
    return QString::fromUtf8(name).toUtf8() == name;
}

StarsServer::StarsServer(const Options &options, QObject *parent)
    : QObject(parent), opt(options)
{
    connect(&server, &QTcpServer::newConnection, this, &StarsServer::acceptConnections);
}

StarsServer::~StarsServer()
{
    for (Node *n : std::as_const(connections)) {
        n->socket->disconnect(this);
        n->socket->abort();
        delete n;
    }
}

bool StarsServer::listen()
{
    return server.listen(opt.host, opt.port);
}

QString StarsServer::errorString() const
{
    return server.errorString();
}

QHostAddress StarsServer::serverAddress() const
{
    return server.serverAddress();
}

quint16 StarsServer::serverPort() const
{
    return server.serverPort();
}

void StarsServer::acceptConnections()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        auto *n = new Node;
        n->socket = socket;
        // Lines are small and often answered at once: do not let them wait for coalescing.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        n->peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        n->challenge = opt.challenge >= 0
                ? quint32(opt.challenge)
                : QRandomGenerator::system()->generate() & 0x7fffffffu;
        connections.append(n);
        connect(socket, &QTcpSocket::readyRead, this, [this, n] { readFrom(n); });
        // Queued: a refusal may close the socket while its lines are being read.
        connect(socket, &QTcpSocket::disconnected, this, [this, n] { dropNode(n); },
                Qt::QueuedConnection);
        qCInfo(lcServer).noquote() << "connection from" << n->peer;
        send(n, QByteArray::number(n->challenge));
    }
}

void StarsServer::readFrom(Node *n)
{
    if (n->closing) {
        n->socket->readAll();
        return;
    }
    n->buffer.append(n->socket->readAll());
    qsizetype pos = 0;
    while (!n->closing) {
        const qsizetype lf = n->buffer.indexOf('\n', pos);
        qsizetype len = (lf < 0 ? n->buffer.size() : lf) - pos;
        // A CR before the LF is not part of the line's length.
        const bool crBefore = len > 0 && n->buffer.at(pos + len - 1) == '\r';
        if (len - (crBefore ? 1 : 0) > opt.maxLine) {
            const QByteArray who = n->name.isEmpty() ? QByteArray("?") : n->name;
            refuse(n, "System>" + who + (n->name.isEmpty() ? " Er: Line too long." : " _Refused Er: Line too long."),
                   QStringLiteral("line too long from %1").arg(n->peer));
            break;
        }
        if (lf < 0)
            break;
        QByteArray line = n->buffer.mid(pos, len);
        pos = lf + 1;
        handleLine(n, line);
    }
    if (n->closing)
        n->buffer.clear();
    else
        n->buffer.remove(0, pos);
}

void StarsServer::dropNode(Node *n)
{
    connections.removeOne(n);
    if (!n->name.isEmpty()) {
        qCInfo(lcServer).noquote() << "logout" << QString::fromUtf8(n->name) << "from" << n->peer;
        loggedIn.removeOne(n);
        byName.remove(n->name);
        for (auto it = watchers.begin(); it != watchers.end();) {
            it->removeAll(n);
            it = it->isEmpty() ? watchers.erase(it) : std::next(it);
        }
        tellWatchers(n->name, "_Disconnected");
    } else {
        qCInfo(lcServer).noquote() << "closed" << n->peer;
    }
    n->socket->deleteLater();
    delete n;
}

void StarsServer::handleLine(Node *n, QByteArray &line)
{
    if (line.contains('\r'))
        line.replace("\r", "");
    if (line.trimmed().isEmpty())
        return;
    if (n->name.isEmpty())
        login(n, line);
    else
        route(n, line);
}

void StarsServer::login(Node *n, const QByteArray &line)
{
    // The login line is the node name, one blank and the key (which may be empty).
    const qsizetype blank = line.indexOf(' ');
    const QByteArray name = blank < 0 ? line : line.left(blank);
    const QString shownName = QString::fromUtf8(name);
    auto refuseLogin = [&](const char *reason, const QString &why) {
        refuse(n, "System>" + name + " Er: " + reason,
                   QStringLiteral("refused %1 from %2: %3").arg(shownName, n->peer, why));
    };

    const qsizetype gt = name.indexOf('>');
    if (gt >= 0) {
        refuseLogin("Log in first.", QStringLiteral("message before login"));
        return;
    }
    if (!isValidNodeName(name)) {
        refuseLogin("Bad node name.", QStringLiteral("bad node name"));
        return;
    }
    if (name == "System") {
        refuseLogin("Reserved node name.", QStringLiteral("reserved name"));
        return;
    }
    if (blank < 0) {
        refuseLogin("Bad key.", QStringLiteral("no key given"));
        return;
    }
    const QString path = QDir(opt.keyDir).filePath(shownName + QStringLiteral(".key"));
    QStringList keys;
    if (!QFileInfo(path).isFile() || !readKeyFile(path, keys)) {
        refuseLogin("Unknown node.", QStringLiteral("no key file"));
        return;
    }
    if (keys.isEmpty()) {
        refuseLogin("Bad key.", QStringLiteral("key file holds no key"));
        return;
    }
    const qsizetype index = qsizetype(n->challenge % quint32(keys.size()));
    // The client writes its key as Latin-1.
    if (!sameKey(QString::fromLatin1(line.mid(blank + 1)), keys.at(index))) {
        refuseLogin("Bad key.", QStringLiteral("wrong key for index %1").arg(index));
        return;
    }
    if (byName.contains(name)) {
        refuseLogin("Already connected.", QStringLiteral("already connected"));
        return;
    }
    n->name = name;
    byName.insert(name, n);
    loggedIn.append(n);
    qCInfo(lcServer).noquote() << "login" << shownName << "key index" << index << "from" << n->peer;
    send(n, "System>" + name + " Ok:");
    tellWatchers(name, "_Connected");
}

void StarsServer::route(Node *n, QByteArray &line)
{
    const qsizetype hs = skipBlanks(line, 0);
    const qsizetype he = itemEnd(line, hs);
    const qsizetype ms = skipBlanks(line, he);
    const QByteArray header = line.mid(hs, he - hs);
    const QByteArray msgItem = line.mid(ms, itemEnd(line, ms) - ms);

    const qsizetype gt = header.indexOf('>');
    if (gt < 0) {
        reject(n, n->name, msgItem, "No receiver in the header.");
        return;
    }
    const QByteArray from = header.left(gt);
    const QByteArray to = header.mid(gt + 1);
    // No node may speak as another one: the sender must be this node or one of its channels.
    if (nodeOf(from) != n->name) {
        qCInfo(lcServer).noquote() << "refused line from" << QString::fromUtf8(n->name)
                                   << "claiming to be" << QString::fromUtf8(from);
        reject(n, n->name, msgItem, "Sender " + from + " is not node " + n->name + ".");
        return;
    }
    const QByteArray toNode = nodeOf(to);
    if (toNode.isEmpty()) {
        reject(n, from, msgItem, "No receiver in the header.");
        return;
    }
    if (toNode == "System") {
        systemLine(n, from, line, ms);
        return;
    }
    Node *target = byName.value(toNode);
    if (!target || target->closing) {
        reject(n, from, msgItem, "Node " + toNode + " is not connected.");
        return;
    }
    line.append('\n');
    target->socket->write(line);
}

void StarsServer::systemLine(Node *n, const QByteArray &from, const QByteArray &line, qsizetype bodyStart)
{
    const qsizetype me = itemEnd(line, bodyStart);
    const QByteArray msgItem = line.mid(bodyStart, me - bodyStart);
    if (msgItem.isEmpty())
        return;
    if (msgItem.startsWith('_')) {
        // An event to System goes to everyone who asked for reports on its sender.
        const QList<Node *> subscribers = watchers.value(n->name);
        const QByteArray rest = line.mid(bodyStart) + '\n';
        for (Node *s : subscribers) {
            if (!s->closing)
                s->socket->write(from + '>' + s->name + ' ' + rest);
        }
        return;
    }
    if (msgItem.startsWith('@'))
        return;

    const qsizetype ps = skipBlanks(line, me);
    const QByteArray param = line.mid(ps, itemEnd(line, ps) - ps);
    const QByteArray head = "System>" + from + " @" + msgItem;
    if (msgItem == "listnodes") {
        QByteArray answer = head;
        for (const Node *each : std::as_const(loggedIn))
            answer += ' ' + each->name;
        send(n, answer);
    } else if (msgItem == "flgon" || msgItem == "flgoff") {
        const QByteArray watched = nodeOf(param);
        if (!isValidNodeName(watched)) {
            send(n, head + (param.isEmpty() ? " Er: Node name missing." : " Er: Bad node name."));
            return;
        }
        QList<Node *> &list = watchers[watched];
        list.removeAll(n);
        if (msgItem == "flgon")
            list.append(n);
        else if (list.isEmpty())
            watchers.remove(watched);
        send(n, head + " Ok:");
    } else {
        send(n, head + " Er: Unknown command");
    }
}

void StarsServer::reject(Node *n, const QByteArray &to, const QByteArray &msgItem, const QByteArray &reason)
{
    // A refused command comes back as its answer; answers and events are never
    // answered, so their refusal is an event of its own.
    if (!msgItem.isEmpty() && !msgItem.startsWith('@') && !msgItem.startsWith('_'))
        send(n, "System>" + to + " @" + msgItem + " Er: " + reason);
    else
        send(n, "System>" + to + " _Refused Er: " + reason);
}

void StarsServer::refuse(Node *n, const QByteArray &reply, const QString &logText)
{
    qCInfo(lcServer).noquote() << logText;
    send(n, reply);
    n->closing = true;
    n->socket->disconnectFromHost();
}

void StarsServer::send(Node *n, const QByteArray &line)
{
    n->socket->write(line + '\n');
}

void StarsServer::tellWatchers(const QByteArray &name, const QByteArray &event)
{
    const QList<Node *> subscribers = watchers.value(name);
    for (Node *s : subscribers) {
        if (s != byName.value(s->name) || s->closing)
            continue;
        send(s, name + '>' + s->name + ' ' + event);
    }
}
