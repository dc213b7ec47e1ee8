#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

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
    };

    explicit StarsServer(const Options &options, QObject *parent = nullptr);
    ~StarsServer() override;

    bool listen();
    QString errorString() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

private:
    struct Node {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        QByteArray name;      // empty until logged in
        quint32 challenge = 0;
        bool closing = false; // refused: nothing more is read from it
        QString peer;
    };

    void acceptConnections();
    void readFrom(Node *n);
    void dropNode(Node *n);
    void handleLine(Node *n, QByteArray &line);
    void login(Node *n, const QByteArray &line);
    void route(Node *n, QByteArray &line);
    void systemLine(Node *n, const QByteArray &from, const QByteArray &line, qsizetype bodyStart);
    void reject(Node *n, const QByteArray &to, const QByteArray &msgItem, const QByteArray &reason);
    void refuse(Node *n, const QByteArray &reply, const QString &logText);
    void send(Node *n, const QByteArray &line);
    void tellWatchers(const QByteArray &name, const QByteArray &event);

    Options opt;
    QTcpServer server;
    QList<Node *> connections;               // every open connection
    QList<Node *> loggedIn;                  // in login order, for listnodes
    QHash<QByteArray, Node *> byName;
    QHash<QByteArray, QList<Node *>> watchers; // node name -> who asked flgon for it
};
