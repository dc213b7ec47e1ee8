/*
 * Runs the client side of one simulated STARS node as a small state machine over one QTcpSocket.
 * connectToServer sets AwaitChallenge and dials; the first line received is taken as the challenge
 * and answered with name and key (AwaitAcceptance); a line starting "System>NAME Ok:" moves to
 * Ready, and every later line is emitted as lineReceived. A disconnect, a socket error that leaves
 * the socket unconnected, a refused login, a missing key, an overlong line or backed-up output all
 * go through lostConnection, which sets Offline and arms the one-second single-shot retry timer.
 */
#include "starsnode.h"

#include "logtext.h"
#include "starskey.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcNode, "pravix.tools.node")

namespace {

// No line a simulated node expects comes anywhere near this.
constexpr qint64 maxPendingLine = 1 << 20;
// Output the server has not taken: beyond the first, no more input is read
// until it drains; beyond the second the server is not reading at all.
constexpr qint64 pauseUnsent = 1 << 20;
constexpr qint64 maxUnsent = 8 << 20;

} // namespace

StarsNode::StarsNode(const Options &options, QObject *parent)
    : QObject(parent), opt(options)
{
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(1000);
    // The timer is single-shot and started only from lostConnection, so each failed attempt leads
    // to one more a second later; connectToServer ignores the call while the socket is not
    // unconnected.
    connect(&retryTimer, &QTimer::timeout, this, &StarsNode::connectToServer);
    connect(&socket, &QTcpSocket::readyRead, this, &StarsNode::readLines);
    connect(&socket, &QTcpSocket::connected, this, [this] {
        reportedUnreachable = false;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        qCInfo(lcNode) << "connected to" << opt.host << opt.port;
    });
    // Input waits in the kernel beyond one longest line, so a flood holds
    // its sender back instead of filling this program.
    socket.setReadBufferSize(maxPendingLine);
    // Resumes the reading that readLines held back once the outgoing queue is at or below
    // pauseUnsent again; without this, lines already buffered would wait for new input to raise
    // readyRead.
    connect(&socket, &QTcpSocket::bytesWritten, this, [this] {
        if (socket.bytesToWrite() <= pauseUnsent && socket.bytesAvailable() > 0)
            readLines();
    });
    connect(&socket, &QTcpSocket::disconnected, this, &StarsNode::lostConnection);
    // A failed connection attempt reports an error but no disconnected signal, so errors that
    // leave the socket unconnected are routed to lostConnection here.
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            lostConnection();
    });
}

StarsNode::~StarsNode()
{
    // Closing the socket on the way out must not schedule a reconnection.
    socket.disconnect(this);
    socket.abort();
}

void StarsNode::start()
{
    connectToServer();
}

void StarsNode::connectToServer()
{
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return;
    state = State::AwaitChallenge;
    socket.connectToHost(opt.host, opt.port);
}

void StarsNode::lostConnection()
{
    if (state == State::Ready)
        qCInfo(lcNode) << "server went away";
    else if (!reportedUnreachable)
        qCInfo(lcNode).noquote() << "server unreachable:" << socket.errorString() << "- retrying every second";
    // Set after a Ready session ends too, so a run of failed retries logs nothing more until the
    // connected handler clears it.
    reportedUnreachable = true;
    state = State::Offline;
    if (!retryTimer.isActive())
        retryTimer.start();
}

void StarsNode::readLines()
{
    // Stops as soon as more than pauseUnsent bytes wait to be sent; the remaining lines stay
    // buffered until the bytesWritten handler calls back in.
    while (socket.canReadLine() && socket.bytesToWrite() <= pauseUnsent) {
        QByteArray line = socket.readLine();
        line.replace("\r", "");
        line.replace("\n", "");
        switch (state) {
        case State::AwaitChallenge:
            sendKey(line);
            break;
        case State::AwaitAcceptance:
            // For the name Ring the expected line starts with "System>Ring Ok:"; any other line in
            // this state is taken as a refusal.
            if (line.startsWith("System>" + opt.name.toUtf8() + " Ok:")) {
                state = State::Ready;
                qCInfo(lcNode).noquote() << "logged in as" << opt.name;
                // A bare "ready" goes to standard output, flushed at once, apart from the log.
                std::printf("ready\n");
                std::fflush(stdout);
                emit loggedIn();
            } else {
                qCWarning(lcNode).noquote() << "login refused:" << shownInLog(line);
                socket.abort();
                lostConnection();
                return;
            }
            break;
        case State::Ready:
            emit lineReceived(line);
            break;
        case State::Offline:
            return;
        }
    }
    // With the read buffer capped at maxPendingLine, a full buffer holding no newline can never
    // complete a line, so the connection is dropped and retried.
    if (state != State::Offline && !socket.canReadLine() && socket.bytesAvailable() >= maxPendingLine) {
        qCWarning(lcNode) << "line too long from the server, reconnecting";
        socket.abort();
        lostConnection();
    }
}

void StarsNode::sendKey(const QByteArray &challengeLine)
{
    const QStringList keys = starskey::readKeys(opt.keyFile);
    if (keys.isEmpty()) {
        qCWarning(lcNode).noquote() << "no key in" << QFileInfo(opt.keyFile).absoluteFilePath();
        socket.abort();
        lostConnection();
        return;
    }
    const qsizetype index = starskey::keyIndex(challengeLine, keys.size());
    qCInfo(lcNode).noquote() << "sending key" << index << "of" << opt.name;
    state = State::AwaitAcceptance;
    // For example a challenge of 7 with three keys sends key 1 as "NAME KEY".
    socket.write(opt.name.toUtf8() + ' ' + keys.at(index).toLatin1() + '\n');
}

bool StarsNode::writeLine(const QByteArray &line)
{
    if (state != State::Ready)
        return false;
    socket.write(line + '\n');
    if (socket.bytesToWrite() > maxUnsent) {
        qCWarning(lcNode) << "the server takes nothing from this node, reconnecting";
        socket.abort();
        lostConnection();
        return false;
    }
    return true;
}
