#pragma once

// Helpers for the client tests: the real server as a child process, a raw
// node logged into it, and a scripted server for what the real one never says.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

inline bool writeTextFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

inline QString serverBinary()
{
    return QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
}

// The real stars-server on a free loopback port.
class ServerProcess
{
public:
    ~ServerProcess()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000))
                proc.kill();
            proc.waitForFinished(3000);
        }
    }

    // Starts the server and reads its "listening on H:P" line; false on failure.
    bool start(const QString &keyDir, const QStringList &extra = {})
    {
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.setProgram(serverBinary());
        proc.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("--port"), QStringLiteral("0"),
                                      QStringLiteral("--keys"), keyDir}
                          + extra);
        proc.start();
        if (!proc.waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!proc.waitForReadyRead(10000))
                return false;
            out += proc.readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n')).trimmed();
        const QByteArray prefix = "listening on ";
        if (!line.startsWith(prefix))
            return false;
        const qsizetype colon = line.lastIndexOf(':');
        bool ok = false;
        port = line.mid(colon + 1).toUShort(&ok);
        return ok && port != 0;
    }

    QProcess proc;
    quint16 port = 0;
};

// A second node that speaks the wire directly, to talk to the client under
// test through the server and see its answers byte for byte.
class RawNode
{
public:
    bool login(quint16 port, const QByteArray &name, const QStringList &keys)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!waitLine())
            return false;
        const int challenge = takeLine().trimmed().toInt();
        const QString key = keys.at(challenge % keys.size());
        socket.write(name + ' ' + key.toLatin1() + '\n');
        if (!waitLine())
            return false;
        return takeLine().startsWith("System>" + name + " Ok:");
    }

    // Waits (running the event loop, so the client under test keeps working)
    // until a whole line is there.
    bool waitLine(int ms = 5000)
    {
        while (!socket.canReadLine()) {
            QSignalSpy spy(&socket, &QTcpSocket::readyRead);
            if (!spy.wait(ms))
                return false;
        }
        return true;
    }

    QByteArray takeLine() { return socket.readLine(); }

    void send(const QByteArray &line) { socket.write(line + '\n'); }

    QTcpSocket socket;
};

// A scripted server: sends whatever the test says and records every byte the
// client writes.
class FakeServer : public QObject
{
public:
    bool listen()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [this] { received += peer->readAll(); });
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QByteArray received;
};
