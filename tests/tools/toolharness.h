#pragma once

// Runs the real stars-server and sim-target programs for the tests and talks
// to them as a plain STARS node over a raw TCP socket.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace harness {

inline QString serverPath()
{
    return QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
}

inline QString simPath()
{
    return QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target");
}

inline QString ringPath()
{
    return QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-ring/sim-ring");
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Reads one line (without CR/LF) from a device, waiting up to ms.
inline bool readLineFrom(QIODevice &dev, QByteArray &line, int ms,
                         const std::function<bool(int)> &waitMore)
{
    QDeadlineTimer deadline(ms);
    while (!dev.canReadLine()) {
        if (deadline.hasExpired() || !waitMore(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    line = dev.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}

// The real stars-server on a free loopback port, with a key directory of its own.
class Server
{
public:
    // Starts the server; extra arguments follow the key directory.
    bool start(const QStringList &extra = {}, quint16 port = 0)
    {
        if (!keys.isValid())
            return false;
        proc = std::make_unique<QProcess>();
        if (logFile.isEmpty())
            proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            proc->setStandardErrorFile(logFile, QIODevice::Append);
        QStringList args{QStringLiteral("--keys"), keys.path(), QStringLiteral("--port"),
                         QString::number(port)};
        proc->start(serverPath(), args + extra);
        if (!proc->waitForStarted(5000))
            return false;
        QByteArray line;
        if (!readLineFrom(*proc, line, 10000, [this](int ms) { return proc->waitForReadyRead(ms); }))
            return false;
        if (!line.startsWith("listening on "))
            return false;
        this->port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
        return this->port != 0;
    }

    bool stop()
    {
        if (!proc)
            return true;
        proc->terminate();
        const bool ended = proc->waitForFinished(5000);
        if (!ended)
            proc->kill();
        return ended && proc->exitStatus() == QProcess::NormalExit;
    }

    bool running() const { return proc && proc->state() == QProcess::Running; }

    bool addKeys(const QString &node, const QByteArray &content)
    {
        return writeFile(keys.filePath(node + QStringLiteral(".key")), content);
    }

    ~Server()
    {
        if (proc && proc->state() != QProcess::NotRunning) {
            proc->kill();
            proc->waitForFinished(5000);
        }
    }

    // The server's log so far (when logFile is set).
    QByteArray log() const
    {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir keys;
    QString logFile; // set before start() to catch the server's log there
    std::unique_ptr<QProcess> proc;
    quint16 port = 0;
};

// A raw STARS node: connects, logs in and reads lines.
class Node
{
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(5000);
    }

    bool readLine(QByteArray &line, int ms = 5000)
    {
        return readLineFrom(socket, line, ms, [this](int left) { return socket.waitForReadyRead(left); });
    }

    // The next line, or "<nothing>" when none came in time.
    QByteArray next(int ms = 5000)
    {
        QByteArray line;
        return readLine(line, ms) ? line : QByteArray("<nothing>");
    }

    void send(const QByteArray &line)
    {
        socket.write(line);
        socket.flush();
    }

    // Connects, reads the challenge and answers it with key; returns the server's reply.
    QByteArray login(quint16 port, const QByteArray &name, const QByteArray &key)
    {
        QByteArray challenge;
        if (!connectTo(port) || !readLine(challenge))
            return "<no challenge>";
        send(name + ' ' + key + '\n');
        return next();
    }

    bool waitClosed(int ms = 5000)
    {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        QDeadlineTimer deadline(ms);
        while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
            socket.readAll();
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    }

    QTcpSocket socket;
};

// The real sim-target (or another simulator named by program), logged in to
// a server as soon as start() returns.
class Sim
{
public:
    QString program = simPath();

    bool start(quint16 port, const QString &keyFile, const QStringList &extra = {})
    {
        proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(program, QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--key"),
                                           keyFile} + extra);
        return proc->waitForStarted(5000) && waitReady();
    }

    // True once the program printed its next "ready" line.
    bool waitReady(int ms = 10000)
    {
        QByteArray line;
        return readLineFrom(*proc, line, ms, [this](int left) { return proc->waitForReadyRead(left); })
                && line == "ready";
    }

    bool stop()
    {
        proc->terminate();
        return proc->waitForFinished(5000) && proc->exitStatus() == QProcess::NormalExit && proc->exitCode() == 0;
    }

    ~Sim()
    {
        if (proc && proc->state() != QProcess::NotRunning) {
            proc->kill();
            proc->waitForFinished(5000);
        }
    }

    std::unique_ptr<QProcess> proc;
};

} // namespace harness
