/*
 * A TCP client for a STARS server that logs in, answers a few messages itself and relays the rest.
 * open starts a connection from the host and port texts. receive reads whole lines and moves the
 * state from Disconnected, where the first line is the key challenge that sendKey answers from the
 * key file, through Connecting, where it waits for this node's Ok from System, to Connected. From
 * then on dispatch parses each line into an AMsg. Every outgoing line goes through sendLine, which
 * writes only while Connected. The reconnect timer and the reached, unreachableSaid and
 * closedByOperator flags decide when a failed or lost connection is retried and when the failure
 * is reported.
 */
#include "starsclient.h"

#include "starsdebug.h"
#include "starsline.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

StarsClient::StarsClient(QObject *parent)
    : QObject(parent)
{
    // Registered so that AMsg can travel through queued signal connections.
    qRegisterMetaType<AMsg>("AMsg");
    msgTable.addMsg(0, QStringLiteral("Hello"), QStringLiteral("Answer greeting message"));
    msgTable.addMsg(1, QStringLiteral("Help"), QStringLiteral("Show help message"));
    msgTable.addMsg(2, QStringLiteral("IsBusy"), QStringLiteral("Answer if Orvex is busy"));
    // The measurement program's events come from their one table.
#define TARGET_EVENT(id, name, flag, effect, endsWait) msgTable.addMsg(id, QStringLiteral(name), QString());
#include "targetevents.inc"
#undef TARGET_EVENT
    msgTable.addMsg(16, QStringLiteral("RemoteOn"), QString());
    msgTable.addMsg(15, QStringLiteral("listnodes"), QString());
    msgTable.addMsg(17, QStringLiteral("GetBlockNum"), QString());

    // Made without a parent, so the destructor has to delete it itself.
    socket = new QTcpSocket;
    connect(socket, &QTcpSocket::disconnected, this, &StarsClient::disconnectedFromStars);
    connect(socket, &QTcpSocket::readyRead, this, &StarsClient::receive);
    // Marks that this attempt reached the server, so socketError stays quiet for later errors on
    // the same connection.
    connect(socket, &QTcpSocket::connected, this, [this] { reached = true; });
    connect(socket, &QTcpSocket::errorOccurred, this, &StarsClient::socketError);
}

StarsClient::~StarsClient()
{
    // No more signals from the socket into this half-destroyed client while
    // the connection is closed.
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

void StarsClient::setState(State s)
{
    // Only a real change is announced, so stateChanged never repeats a state.
    if (state == s)
        return;
    state = s;
    emit stateChanged(s);
}

void StarsClient::addMsg(int id, const QString &msg, const QString &help)
{
    msgTable.addMsg(id, msg, help);
}

int StarsClient::msgId(const QString &msg) const
{
    return msgTable.msgId(msg);
}

QString StarsClient::helpOf(const QString &msg) const
{
    return msgTable.helpOf(msg);
}

QString StarsClient::msgList() const
{
    return msgTable.msgList();
}

void StarsClient::addAnsweredMsg(int id, const QString &msg, const QString &help, const Answer &answer)
{
    msgTable.addMsg(id, msg, help);
    // A refused registration (id or name taken) answers nothing.
    if (msgTable.msgId(msg) == id && answer)
        answers.insert(id, answer);
}

void StarsClient::setReconnectSeconds(double seconds)
{
    // A negative or zero value turns reconnection off: the timer, if there is one, is stopped but
    // kept.
    reconnectS = seconds > 0 ? seconds : 0;
    if (reconnectS <= 0) {
        if (reconnectTimer)
            reconnectTimer->stop();
        return;
    }
    if (!reconnectTimer) {
        reconnectTimer = new QTimer(this);
        // Each tick tries open again until a login stands; open ignores a tick while an attempt is
        // still under way.
        connect(reconnectTimer, &QTimer::timeout, this, [this] {
            if (isConnected())
                reconnectTimer->stop();
            else
                open();
        });
    }
    // The interval is held between 10 ms and one day: 30 s gives 30000 ms, and 0.001 s gives 10
    // ms.
    reconnectTimer->setInterval(int(std::clamp(reconnectS * 1000, 10.0, 86400000.0)));
}

void StarsClient::connectToStars()
{
    // Connect doubles as Disconnect; closedByOperator keeps disconnectedFromStars from starting
    // the reconnect timer for this close.
    if (isConnected()) {
        closedByOperator = true;
        socket->close();
        return;
    }
    // A Connect of the operator's that fails leaves the reconnection going.
    closedByOperator = false;
    // Each Connect of the operator's that fails says so.
    unreachableSaid = false;
    open();
}

void StarsClient::connectAndRetry()
{
    connectToStars();
    // With reconnection set, the timer keeps retrying until receive stops it when a login
    // succeeds.
    if (reconnectTimer && !isConnected())
        reconnectTimer->start();
}

void StarsClient::socketError()
{
    // Only an attempt that never reached the server: a connection lost or
    // refused by it is told elsewhere.
    if (reached || socket->state() == QAbstractSocket::ConnectedState || unreachableSaid)
        return;
    unreachableSaid = true;
    QString text = QCoreApplication::translate("Stars", "Cannot reach the STARS server at %1:%2: %3")
                           .arg(hostName, portText, socket->errorString());
    // The retry note appears only when the timer is already running, as after connectAndRetry or a
    // lost connection.
    if (reconnectTimer && reconnectTimer->isActive())
        text += QCoreApplication::translate("Stars", "; trying again every %1 s").arg(reconnectS);
    emit log(text, Qt::red);
    emit unreachable(text);
}

void StarsClient::open()
{
    // While a connection is open or under way a second open has no effect.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // An empty or non-numeric port text gives port 0; only a number outside 0..65535 stops the
    // attempt here.
    const std::optional<quint16> port = StarsLine::portNumber(portText);
    if (!port) {
        emit log(QCoreApplication::translate("Stars", "Port [%1] is out of range (0 to 65535); not connecting.").arg(portText),
                 Qt::red);
        return;
    }
    // Cleared for each attempt, so socketError can tell an unreached server from a later failure.
    reached = false;
    socket->connectToHost(hostName, *port, QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
}

void StarsClient::setBusy(bool f)
{
    // The event goes out only on a real change, for example false to true sends ChangedIsBusy 1;
    // while not connected nothing is written, yet the flag still changes.
    if (f != busyFlag)
        sendEvent(QString(), QStringLiteral("ChangedIsBusy %1").arg(f ? 1 : 0));
    busyFlag = f;
}

bool StarsClient::busy() const
{
    return busyFlag;
}

void StarsClient::setLogSendingMsg(bool f)
{
    logSendingMsg = f;
}

void StarsClient::sendOk(const AMsg &aMsg)
{
    sendAns(aMsg, QStringLiteral("Ok:"));
}

void StarsClient::sendAns(const AMsg &aMsg, const QString &ans)
{
    // Each send emits whatever sendLine returned: the line itself, or the not-ready text when
    // nothing was written.
    emit sendingAnsToStars(sendLine(StarsLine::answer(aMsg, ans)));
}

void StarsClient::sendEvent(const QString &fromCh, const QString &event)
{
    emit sendingEventToStars(sendLine(StarsLine::event(node, fromCh, event)));
}

void StarsClient::sendUnloggedEvent(const QString &fromCh, const QString &event)
{
    emit sendingEventToStars(sendLine(StarsLine::event(node, fromCh, event), false));
}

void StarsClient::sendCmd(const QString &fromCh, const QString &to, const QString &cmd)
{
    sendCmdV(fromCh, to, cmd, QString());
}

void StarsClient::sendCmdV(const QString &fromCh, const QString &to, const QString &cmd,
                     const QString &val)
{
    emit sendingAskToStars(
            sendLine(StarsLine::command(node, fromCh, to, cmd, val)));
}

bool StarsClient::isConnected() const
{
    return state == Connected;
}

void StarsClient::disconnectedFromStars()
{
    // A logged-in connection lost by itself is taken up again.
    if (reconnectTimer && state == Connected && !closedByOperator)
        reconnectTimer->start();
    // Reset here so that an operator's close affects this one disconnection only.
    closedByOperator = false;
    setState(Disconnected);
    emit starsIsNotReady();
}

void StarsClient::receive()
{
    // A handler may close the connection, and a refused login must not take
    // a line still in the buffer as a new challenge: stop once it is gone.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->canReadLine()) {
        const QString line = StarsLine::fromWire(socket->readLine());
        emit vlog(QStringLiteral("msg from stars[%1]").arg(line.simplified()), Qt::black);

        // Disconnected with an open socket means no challenge has come yet, so the first line is
        // taken as the challenge.
        switch (state) {
        case Disconnected:
            if (!sendKey(line)) {
                socket->disconnectFromHost();
                return;
            }
            setState(Connecting);
            break;
        case Connecting:
            // For node N1, only a line that starts with "System>N1 Ok:" completes the login; any
            // other line ends the connection.
            if (line.startsWith(QStringLiteral("System>%1 Ok:").arg(node))) {
                setState(Connected);
                // A later failure to reach the server is reported again.
                unreachableSaid = false;
                if (reconnectTimer)
                    reconnectTimer->stop();
                emit starsIsReady();
                emit log(QCoreApplication::translate("Stars", "Connected To Stars"), Qt::black);
            } else {
                socket->disconnectFromHost();
                return;
            }
            break;
        default:
            dispatch(line);
            break;
        }
    }
}

namespace {

// The server takes no larger key file either.
constexpr qint64 MaxKeyFileSize = 1024 * 1024;

} // namespace

bool StarsClient::loadKeys()
{
    // Keys are read again at every login, so an edited key file counts from the next challenge.
    keys.clear();
    const QString path = QFileInfo(keyPath).absoluteFilePath();
    emit log(QCoreApplication::translate("Stars", "opening key file [%1]").arg(path), Qt::black);
    const QFileInfo info(keyPath);
    auto refuse = [this, &path] {
        emit log(QCoreApplication::translate("Stars", "Key file [%1] is not a regular file of at most 1 MiB: not logging in.").arg(path),
                 Qt::red);
        return false;
    };
    // Read on the GUI thread: a FIFO would block the window in open(), and a
    // huge file would hold it for as long as it takes to read.
    if (info.exists() && !info.isFile())
        return refuse();
    QFile file(keyPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit log(QCoreApplication::translate("Stars", "Can't open key file [%1]").arg(path), Qt::black);
        // A missing or unreadable file does not refuse the login: it goes on with no keys, and
        // sendKey says so.
        return true;
    }
    if (file.size() > MaxKeyFileSize)
        return refuse();
    // Reading one byte past the limit catches a file that grew after the size check.
    QByteArray text = file.read(MaxKeyFileSize + 1);
    if (text.size() > MaxKeyFileSize)
        return refuse();
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QTextStream in(&buffer);
    // Each line, simplified, is one key in file order; a blank line counts as an empty key.
    while (!in.atEnd())
        keys.append(in.readLine().simplified());
    return true;
}

bool StarsClient::sendKey(const QString &challenge)
{
    if (!loadKeys())
        return false;
    // With no key nothing is written, yet the state still moves on to Connecting and waits for the
    // server's reply.
    if (keys.isEmpty()) {
        emit log(QCoreApplication::translate("Stars", "I have no key to exchange with Stars."), Qt::black);
        return true;
    }
    // Challenge "7" with 3 keys selects keys.at(1); count is at least 1 here, so the index is
    // never -1.
    const int index = StarsLine::keyIndex(challenge, int(keys.size()));
    const QString name = node;
    // The key itself stays out of every log.
    emit log(QCoreApplication::translate("Stars", "sending key [%1][%2]").arg(name, QString::number(index)), Qt::black);
    socket->write(StarsLine::toWire(StarsLine::login(name, keys.at(index))));
    return true;
}

void StarsClient::dispatch(const QString &line)
{
    AMsg m;
    if (!m.parse(line))
        return;
    // The kind and the addresses come from parse; the id is looked up by message name in this
    // client's own table.
    m.id = msgTable.msgId(m.msg);

    // Hello, Help and IsBusy are answered here whatever the line's kind, and they never reach the
    // kind signals.
    if (m.id == 0 || m.id == 1 || m.id == 2) {
        answerBuiltIn(m);
        return;
    }
    // Only commands: an answer or event of the same name is someone else's.
    if (m.type == Ask) {
        const auto it = answers.constFind(m.id);
        if (it != answers.constEnd()) {
            // The registered function's text is the answer, sent back to the asker.
            sendAns(m, it.value()(m));
            return;
        }
    }
    switch (m.type) {
    case Ask:
        emit anyAsk(m);
        break;
    case Event:
        emit anyEvent(m);
        break;
    case Ans:
        emit anyAns(m);
        break;
    default:
        break;
    }
}

void StarsClient::answerBuiltIn(const AMsg &m)
{
    switch (m.id) {
    case 0:
        sendAns(m, QStringLiteral("Hello! I am %1. Nice to meet you!").arg(node));
        break;
    case 1:
        // Help on its own lists every message; Help with a name gives that message's help, or an
        // Er: answer when the table does not know the name.
        if (m.params.isEmpty())
            sendAns(m, QStringLiteral("Commands : ") + msgTable.msgList());
        else if (msgTable.msgId(m.firstParam) != NotFoundId)
            sendAns(m, QStringLiteral(": ") + msgTable.helpOf(m.firstParam));
        else
            sendAns(m, QStringLiteral("Er: Command [%1] not found.").arg(m.firstParam));
        break;
    case 2:
        sendAns(m, busyFlag ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    default:
        break;
    }
}

QString StarsClient::sendLine(const QString &line, bool logged)
{
    if (!isConnected())
        // A result handed to callers through the sending signals, not a label.
        return QStringLiteral("Stars is not ready (") + line + QLatin1Char(')');
    socket->write(StarsLine::toWire(line));
    // Only logged sends reach the log, and only after setLogSendingMsg(true).
    if (logSendingMsg && logged)
        emit log(QCoreApplication::translate("Stars", "---- Snd %1").arg(line), sentLogColor);
    return line;
}
