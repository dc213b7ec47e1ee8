#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// Reads the keys of one node: one key per line, white space simplified, a
// blank line is an empty key. Returns false when the file cannot be read.
bool readKeyFile(const QString &path, QStringList &keys);

// True when name can be a node name (and so a key-file name): not empty, no
// '/', '\\', '.', '>', white space or control characters, valid UTF-8.
bool isValidNodeName(const QByteArray &name);

// Routes STARS lines between nodes that logged in with a key from the key
// directory, and answers the few commands addressed to "System".
class StarsServer : public QObject
{
    Q_OBJECT

public:
    struct Options {
        QHostAddress host = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 6057;
        QString keyDir;
        qsizetype maxLine = 65536;
        qint64 challenge = -1; // below 0: a random challenge per connection
        qint64 maxQueue = 4 << 20; // unsent output a connection may hold before it is dropped
        int loginTimeoutMs = 10000; // time a connection has to log in
    };

    explicit StarsServer(const Options &options, QObject *parent = nullptr);
    ~StarsServer() override;

    bool listen();
    QString errorString() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

private:
    struct Node {
        quint64 id = 0;
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        QByteArray name;      // empty until logged in
        quint32 challenge = 0;
        bool closing = false; // refused: nothing more is read from it
        bool held = false;    // its login line waits for its name's turn
        QByteArray heldLine;
        QByteArray heldFor;   // the back-off its login line waits on
        quint64 blockedOn = 0;   // not read while this node's output is backed up
        quint64 blocks = 0;      // times it was held so, to tell a stale stall check
        bool stalled = false;    // took none of its output for a while: holds no sender up
        qint64 written = 0;      // bytes the socket has sent so far
        QList<quint64> waiters;  // nodes not read until this one's output drains
        QString peer;         // address:port
        QString address;
    };

    // Log lines of one kind about one address: one per window, then a count.
    struct LogLimit {
        qint64 windowStartMs = -1;
        int suppressed = 0;
    };
    enum class LogKind { Connection, Refusal };

    // Refused logins of one node name from one address, and the logins of
    // that name that wait for their turn meanwhile.
    struct Backoff {
        int failures = 0;          // refused logins since the last success
        qint64 lastFailureMs = 0;
        qint64 nextTryMs = 0;      // no login of this name from here is judged before this
        QList<quint64> waiting;    // connections whose login line waits, oldest first
        bool turnScheduled = false;
    };

    // What the server remembers about one peer address.
    struct Peer {
        QList<quint64> pending;    // connections not logged in yet, oldest first
        QHash<QByteArray, Backoff> backoffs; // by node name; otherNames for the rest
        LogLimit connectionLog;    // connections and their closing before login
        LogLimit refusalLog;       // refused logins, lines and connections
    };

    void acceptConnections();
    void readFrom(Node *n);
    void dropNode(Node *n);
    void handleLine(Node *n, QByteArray &line);
    void login(Node *n, const QByteArray &line);
    void judgeLogin(Node *n, const QByteArray &line);
    QByteArray backoffName(const QByteArray &line) const;
    void loginFailed(const QString &address, const QByteArray &name);
    void serveWaiting(const QString &address, const QByteArray &name);
    void scheduleTurn(const QString &address, const QByteArray &name);
    void makeRoomToLogIn(Peer &from);
    void loginTimedOut(quint64 id);
    void logFromPeer(const QString &address, LogKind kind, const QString &text);
    void housekeeping();
    void reportSuppressed(const QString &address, Peer &p, bool all);
    qint64 nowMs() const { return clock.elapsed(); }
    void route(Node *n, QByteArray &line);
    void systemLine(Node *n, const QByteArray &from, const QByteArray &line, qsizetype bodyStart);
    void reject(Node *n, const QByteArray &to, const QByteArray &msgItem, const QByteArray &reason);
    void refuse(Node *n, const QByteArray &reply, const QString &logText);
    void send(Node *n, const QByteArray &line);
    void overflowed(Node *n);
    void throttle(Node *sender, Node *target);
    void drained(Node *n);
    void stallCheck(quint64 senderId, quint64 block, qint64 writtenThen);
    void resume(quint64 id);
    void tellWatchers(const QByteArray &name, const QByteArray &event);

    Options opt;
    QTcpServer server;
    QElapsedTimer clock;
    QTimer housekeepingTimer;
    quint64 lastId = 0;
    QHash<quint64, Node *> connections;      // every open connection, by id
    QHash<QString, Peer> peers;              // by address
    QList<Node *> loggedIn;                  // in login order, for listnodes
    QHash<QByteArray, Node *> byName;
    QHash<QByteArray, QList<Node *>> watchers; // node name -> who asked flgon for it
};
