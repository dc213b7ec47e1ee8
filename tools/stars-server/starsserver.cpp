#include "starsserver.h"
#include "serverdebug.h"

#include "logtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcServer, "pravix.tools.server")

namespace {

// A key file is a handful of short lines; anything bigger is not a key file.
constexpr qint64 maxKeyFileSize = 1 << 20;
// Input taken from one connection per turn of the event loop, so that a
// flooding node waits for its socket and everyone else gets a turn.
constexpr qint64 readChunk = 16 * 1024;
// Connections from one address that may wait to log in at the same time; one
// more makes the oldest of them go, so idle connections cannot keep a node
// with the right key out.
constexpr int maxPendingPerAddress = 32;
// After a refused login the next one of the same node name from the same
// address is judged only after this delay, doubled with every further
// refusal up to the maximum. Other names from that address are not held up:
// one misconfigured node must not lock out its neighbours on the same host.
constexpr qint64 firstLoginDelayMs = 100;
constexpr qint64 maxLoginDelayMs = 4000;
// Refusals are forgotten after this long without one.
constexpr qint64 failureMemoryMs = 60000;
// Above this much unsent output for a node, whoever sends to it is not read
// until it drains: a slow reader slows its senders down. A node that takes
// nothing at all for a while no longer holds them: they go on, and it is
// dropped at the output cap.
qint64 softQueue(qint64 maxQueue)
{
    return qMax<qint64>(1024, maxQueue / 4);
}
constexpr int stallMs = 2000;
// Lines about one address not logged in: one per window, then a count.
constexpr qint64 logWindowMs = 10000;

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
    clock.start();
    connect(&server, &QTcpServer::newConnection, this, &StarsServer::acceptConnections);
    housekeepingTimer.setInterval(1000);
    connect(&housekeepingTimer, &QTimer::timeout, this, &StarsServer::housekeeping);
    housekeepingTimer.start();
}

StarsServer::~StarsServer()
{
    for (auto it = peers.begin(); it != peers.end(); ++it)
        reportSuppressed(it.key(), it.value(), true);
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
        const QString address = socket->peerAddress().toString();
        const QString peer = QStringLiteral("%1:%2").arg(address).arg(socket->peerPort());
        Peer &from = peers[address];
        makeRoomToLogIn(from);
        auto *n = new Node;
        n->id = ++lastId;
        n->socket = socket;
        n->peer = peer;
        n->address = address;
        // Lines are small and often answered at once: do not let them wait for coalescing.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Unread input stays in the kernel, which then holds the sender back.
        socket->setReadBufferSize(readChunk);
        n->challenge = opt.challenge >= 0
                ? quint32(opt.challenge)
                : QRandomGenerator::system()->generate() & 0x7fffffffu;
        connections.insert(n->id, n);
        from.pending.append(n->id);
        connect(socket, &QTcpSocket::readyRead, this, [this, n] { readFrom(n); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, n](qint64 bytes) {
            n->written += bytes;
            if (n->socket->bytesToWrite() <= softQueue(opt.maxQueue))
                n->stalled = false;
            drained(n);
        });
        // Queued: a refusal may close the socket while its lines are being read.
        connect(socket, &QTcpSocket::disconnected, this, [this, n] { dropNode(n); },
                Qt::QueuedConnection);
        const quint64 id = n->id;
        QTimer::singleShot(opt.loginTimeoutMs, socket, [this, id] { loginTimedOut(id); });
        logFromPeer(address, LogKind::Connection, QStringLiteral("connection from %1").arg(peer));
        send(n, QByteArray::number(n->challenge));
    }
}

void StarsServer::readFrom(Node *n)
{
    if (n->closing) {
        n->socket->readAll();
        return;
    }
    if (n->held || n->blockedOn)
        return;
    // Lines left from a turn that was cut short go first; more is read only
    // to complete a line, so the buffer never outgrows a line and a chunk.
    if (n->buffer.size() < readChunk || !n->buffer.contains('\n'))
        n->buffer.append(n->socket->read(readChunk));
    qsizetype pos = 0;
    while (!n->closing && !n->held && !n->blockedOn) {
        const qsizetype lf = n->buffer.indexOf('\n', pos);
        qsizetype len = (lf < 0 ? n->buffer.size() : lf) - pos;
        // A CR before the LF is not part of the line's length.
        const bool crBefore = len > 0 && n->buffer.at(pos + len - 1) == '\r';
        if (len - (crBefore ? 1 : 0) > opt.maxLine) {
            const bool anonymous = n->name.isEmpty();
            const QByteArray who = anonymous ? QByteArray("?") : n->name;
            refuse(n, "System>" + who + (anonymous ? " Er: Line too long." : " _Refused Er: Line too long."),
                   QStringLiteral("line too long from %1").arg(n->peer));
            if (anonymous)
                loginFailed(n->address, QByteArray());
            break;
        }
        if (lf < 0)
            break;
        QByteArray line = n->buffer.mid(pos, len);
        pos = lf + 1;
        handleLine(n, line);
    }
    if (n->closing) {
        n->buffer.clear();
        return;
    }
    n->buffer.remove(0, pos);
    // What the socket still holds came while this turn was busy; it gets a
    // turn of its own after everyone else's.
    if (!n->held && !n->blockedOn && (n->socket->bytesAvailable() > 0 || n->buffer.contains('\n')))
        resume(n->id);
}

void StarsServer::resume(quint64 id)
{
    QMetaObject::invokeMethod(this, [this, id] {
        if (Node *again = connections.value(id))
            readFrom(again);
    }, Qt::QueuedConnection);
}

void StarsServer::throttle(Node *sender, Node *target)
{
    if (sender->closing || target->closing || sender->blockedOn || target->stalled
            || target->socket->bytesToWrite() <= softQueue(opt.maxQueue))
        return;
    sender->blockedOn = target->id;
    const quint64 block = ++sender->blocks;
    target->waiters.append(sender->id);
    const quint64 sid = sender->id;
    const qint64 writtenThen = target->written;
    QTimer::singleShot(stallMs, this, [this, sid, block, writtenThen] { stallCheck(sid, block, writtenThen); });
}

void StarsServer::stallCheck(quint64 senderId, quint64 block, qint64 writtenThen)
{
    Node *sender = connections.value(senderId);
    if (!sender || !sender->blockedOn || sender->blocks != block)
        return;
    const quint64 targetId = sender->blockedOn;
    Node *target = connections.value(targetId);
    if (target && !target->closing && target->written != writtenThen) {
        // Slow but reading: the sender keeps waiting for it.
        const qint64 writtenNow = target->written;
        QTimer::singleShot(stallMs, this,
                           [this, senderId, block, writtenNow] { stallCheck(senderId, block, writtenNow); });
        return;
    }
    // It took nothing: everyone waiting for it goes on, and its output runs into the cap.
    if (target) {
        target->stalled = true;
        drained(target);
    }
    sender->blockedOn = 0;
    resume(senderId);
}

void StarsServer::drained(Node *n)
{
    if (n->waiters.isEmpty() || (!n->stalled && n->socket->bytesToWrite() > softQueue(opt.maxQueue)))
        return;
    const QList<quint64> waiters = std::exchange(n->waiters, {});
    for (const quint64 id : waiters) {
        Node *w = connections.value(id);
        if (w && w->blockedOn == n->id) {
            w->blockedOn = 0;
            resume(id);
        }
    }
}

void StarsServer::dropNode(Node *n)
{
    connections.remove(n->id);
    for (const quint64 id : std::as_const(n->waiters)) {
        Node *w = connections.value(id);
        if (w && w->blockedOn == n->id) {
            w->blockedOn = 0;
            resume(id);
        }
    }
    if (!n->name.isEmpty()) {
        qCInfo(lcServer).noquote() << "logout" << shownInLog(n->name) << "from" << n->peer;
        loggedIn.removeOne(n);
        byName.remove(n->name);
        for (auto it = watchers.begin(); it != watchers.end();) {
            it->removeAll(n);
            it = it->isEmpty() ? watchers.erase(it) : std::next(it);
        }
        tellWatchers(n->name, "_Disconnected");
    } else {
        auto it = peers.find(n->address);
        if (it != peers.end()) {
            it->pending.removeAll(n->id);
            auto b = it->backoffs.find(n->heldFor);
            if (b != it->backoffs.end())
                b->waiting.removeAll(n->id);
        }
        logFromPeer(n->address, LogKind::Connection, QStringLiteral("closed %1").arg(n->peer));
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
    if (n->name.isEmpty()) {
        login(n, line);
    } else {
        route(n, line);
        // Answers and refusals for the node itself back up like any other output.
        throttle(n, n);
    }
}

void StarsServer::makeRoomToLogIn(Peer &from)
{
    Node *oldest = nullptr;
    int open = 0;
    for (const quint64 id : std::as_const(from.pending)) {
        Node *n = connections.value(id);
        if (!n || n->closing)
            continue;
        if (!oldest)
            oldest = n;
        ++open;
    }
    if (open < maxPendingPerAddress || !oldest)
        return;
    refuse(oldest, "System>? Er: Too many connections waiting to log in.",
           QStringLiteral("closed %1: %2 connections from there wait to log in").arg(oldest->peer).arg(open));
}

QByteArray StarsServer::backoffName(const QByteArray &line) const
{
    // Names without a key file share one back-off per address: they can never
    // log in, and a node trying name after name gets no fresh delay with each.
    const qsizetype blank = line.indexOf(' ');
    const QByteArray name = blank < 0 ? line : line.left(blank);
    if (!isValidNodeName(name) || name == "System")
        return QByteArray();
    const QString path = QDir(opt.keyDir).filePath(QString::fromUtf8(name) + QStringLiteral(".key"));
    return QFileInfo(path).isFile() ? name : QByteArray();
}

void StarsServer::login(Node *n, const QByteArray &line)
{
    const QByteArray name = backoffName(line);
    Backoff &b = peers[n->address].backoffs[name];
    if (b.waiting.isEmpty() && b.nextTryMs <= nowMs()) {
        judgeLogin(n, line);
        return;
    }
    // Refused logins of this name from this address came before: this one
    // waits its turn, and nothing more is read from the connection meanwhile.
    n->held = true;
    n->heldLine = line;
    n->heldFor = name;
    b.waiting.append(n->id);
    scheduleTurn(n->address, name);
}

void StarsServer::scheduleTurn(const QString &address, const QByteArray &name)
{
    auto p = peers.find(address);
    if (p == peers.end())
        return;
    auto b = p->backoffs.find(name);
    if (b == p->backoffs.end() || b->turnScheduled || b->waiting.isEmpty())
        return;
    b->turnScheduled = true;
    const qint64 wait = qMax<qint64>(0, b->nextTryMs - nowMs());
    QTimer::singleShot(int(wait), this, [this, address, name] { serveWaiting(address, name); });
}

void StarsServer::serveWaiting(const QString &address, const QByteArray &name)
{
    auto backoff = [this, &address, &name]() -> Backoff * {
        auto p = peers.find(address);
        if (p == peers.end())
            return nullptr;
        auto b = p->backoffs.find(name);
        return b == p->backoffs.end() ? nullptr : &b.value();
    };
    Backoff *b = backoff();
    if (!b)
        return;
    b->turnScheduled = false;
    while (!b->waiting.isEmpty() && b->nextTryMs <= nowMs()) {
        Node *n = connections.value(b->waiting.takeFirst());
        if (!n || n->closing)
            continue;
        n->held = false;
        const QByteArray line = std::exchange(n->heldLine, QByteArray());
        judgeLogin(n, line);
        // Lines that came behind the login line are read now.
        if (!n->closing)
            readFrom(n);
        b = backoff();
        if (!b)
            return;
    }
    scheduleTurn(address, name);
}

void StarsServer::loginFailed(const QString &address, const QByteArray &name)
{
    Backoff &b = peers[address].backoffs[name];
    const qint64 now = nowMs();
    if (b.failures > 0 && now - b.lastFailureMs > failureMemoryMs)
        b.failures = 0;
    ++b.failures;
    b.lastFailureMs = now;
    const int doublings = qMin(b.failures - 1, 16);
    b.nextTryMs = now + qMin(maxLoginDelayMs, firstLoginDelayMs << doublings);
}

void StarsServer::loginTimedOut(quint64 id)
{
    Node *n = connections.value(id);
    if (!n || !n->name.isEmpty() || n->closing)
        return;
    logFromPeer(n->address, LogKind::Refusal, QStringLiteral("closed %1: no login within %2 ms").arg(n->peer).arg(opt.loginTimeoutMs));
    send(n, "System>? Er: Login timed out.");
    n->closing = true;
    n->held = false;
    n->socket->disconnectFromHost();
}

void StarsServer::judgeLogin(Node *n, const QByteArray &line)
{
    // The login line is the node name, one blank and the key (which may be empty).
    const qsizetype blank = line.indexOf(' ');
    const QByteArray name = blank < 0 ? line : line.left(blank);
    const QString shownName = shownInLog(name);
    const QByteArray backoff = backoffName(line);
    auto refuseLogin = [&](const char *reason, const QString &why) {
        refuse(n, "System>" + name + " Er: " + reason,
                   QStringLiteral("refused %1 from %2: %3").arg(shownName, n->peer, why));
        loginFailed(n->address, backoff);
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
    const QString path = QDir(opt.keyDir).filePath(QString::fromUtf8(name) + QStringLiteral(".key"));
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
    Peer &from = peers[n->address];
    // The key was right: whoever holds it is no guesser.
    Backoff &b = from.backoffs[backoff];
    b.failures = 0;
    b.nextTryMs = 0;
    if (byName.contains(name)) {
        refuse(n, "System>" + name + " Er: Already connected.",
               QStringLiteral("refused %1 from %2: already connected").arg(shownName, n->peer));
        return;
    }
    from.pending.removeAll(n->id);
    n->name = name;
    byName.insert(name, n);
    loggedIn.append(n);
    qCInfo(lcServer).noquote() << "login" << shownName << "key index" << index << "from" << n->peer;
    send(n, "System>" + name + " Ok:");
    tellWatchers(name, "_Connected");
    // Logins of the same name held behind a refusal are judged now.
    scheduleTurn(n->address, backoff);
}

void StarsServer::logFromPeer(const QString &address, LogKind kind, const QString &text)
{
    Peer &from = peers[address];
    LogLimit &limit = kind == LogKind::Connection ? from.connectionLog : from.refusalLog;
    const qint64 now = nowMs();
    if (limit.windowStartMs >= 0 && now - limit.windowStartMs < logWindowMs) {
        ++limit.suppressed;
        return;
    }
    limit.suppressed = 0;
    limit.windowStartMs = now;
    qCInfo(lcServer).noquote() << text;
}

void StarsServer::housekeeping()
{
    const qint64 now = nowMs();
    for (auto it = peers.begin(); it != peers.end();) {
        Peer &p = it.value();
        reportSuppressed(it.key(), p, false);
        for (auto b = p.backoffs.begin(); b != p.backoffs.end();) {
            if (b->failures > 0 && now - b->lastFailureMs > failureMemoryMs)
                b->failures = 0;
            const bool forgotten = b->waiting.isEmpty() && !b->turnScheduled && b->failures == 0 && b->nextTryMs <= now;
            b = forgotten ? p.backoffs.erase(b) : std::next(b);
        }
        const bool idle = p.pending.isEmpty() && p.backoffs.isEmpty()
                && p.connectionLog.windowStartMs < 0 && p.refusalLog.windowStartMs < 0;
        it = idle ? peers.erase(it) : std::next(it);
    }
}

void StarsServer::reportSuppressed(const QString &address, Peer &p, bool all)
{
    const qint64 now = nowMs();
    for (LogLimit *limit : {&p.connectionLog, &p.refusalLog}) {
        if (limit->windowStartMs < 0 || (!all && now - limit->windowStartMs < logWindowMs))
            continue;
        if (limit->suppressed > 0) {
            const QString what = limit == &p.connectionLog ? QStringLiteral("connections") : QStringLiteral("refusals");
            qCInfo(lcServer).noquote() << QStringLiteral("%1 more %2 from %3 not logged").arg(limit->suppressed).arg(what, address);
        }
        limit->suppressed = 0;
        limit->windowStartMs = -1;
    }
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
        logFromPeer(n->address, LogKind::Refusal, QStringLiteral("refused line from %1 at %2 claiming to be %3")
                                        .arg(shownInLog(n->name), n->peer, shownInLog(from)));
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
    send(target, line);
    throttle(n, target);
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
        const QByteArray rest = line.mid(bodyStart);
        for (Node *s : subscribers) {
            if (!s->closing) {
                send(s, from + '>' + s->name + ' ' + rest);
                throttle(n, s);
            }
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
    throttle(n, n);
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
    logFromPeer(n->address, LogKind::Refusal, logText);
    send(n, reply);
    n->closing = true;
    n->socket->disconnectFromHost();
}

void StarsServer::send(Node *n, const QByteArray &line)
{
    if (n->socket->state() != QAbstractSocket::ConnectedState)
        return;
    n->socket->write(line + '\n');
    if (n->socket->bytesToWrite() > opt.maxQueue)
        overflowed(n);
}

void StarsServer::overflowed(Node *n)
{
    // The node does not read what it is sent; holding more for it would
    // only cost memory, and everyone else's lines would wait behind it.
    qCWarning(lcServer).noquote() << QStringLiteral("dropped %1 at %2: more than %3 bytes of output unread")
                                             .arg(n->name.isEmpty() ? QStringLiteral("?") : shownInLog(n->name), n->peer)
                                             .arg(opt.maxQueue);
    n->closing = true;
    n->held = false;
    n->buffer.clear();
    n->socket->abort();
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
