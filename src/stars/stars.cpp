/*
 * Runs a STARS client behind a connection panel. Each received line goes through receive, which
 * steps the login: a key answering the server's first line, then the server's Ok. After that,
 * dispatch parses each line, answers Hello, Help, IsBusy and registered commands itself and emits
 * the rest by kind. Every outgoing line leaves through sendLine, which writes nothing until the
 * login is through. Edits to the host and port fields are appended to the history file when they
 * differ from the last recorded values.
 */
#include "stars.h"

#include "connectstat.h"
#include "serverhistory.h"
#include "starsdebug.h"
#include "starsline.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTextStream>

Stars::Stars(QWidget *parent)
    : QFrame(parent)
{
    // Registered so that AMsg can travel through queued signal connections, which copy their
    // arguments by meta-type.
    qRegisterMetaType<AMsg>("AMsg");

    ui.setupUi(this);

    // Ids 0, 1 and 2 are the ones dispatch hands to answerBuiltIn, so these three must keep their
    // numbers.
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

    headerLabelList = {ui.L01, ui.L02, ui.L03, ui.L04, ui.L05, ui.L06};

    connectStat = new ConnectStat;
    connectStat->setWidgets(ui.statusL, ui.connectB);
    // Starting Disconnected makes the first line received after connecting count as the key
    // challenge.
    connectStat->setState(ConnectStat::Disconnected);
    // Both requests go to connectToStars, which closes an established connection and otherwise
    // starts one.
    connect(connectStat, &ConnectStat::askConnect, this, &Stars::connectToStars);
    connect(connectStat, &ConnectStat::askDisconnect, this, &Stars::connectToStars);

    // The socket has no parent; the destructor releases it.
    socket = new QTcpSocket;
    connect(socket, &QTcpSocket::disconnected, this, &Stars::disconnectedFromStars);
    connect(socket, &QTcpSocket::readyRead, this, &Stars::receive);
    connect(ui.hostLE, &QLineEdit::editingFinished, this, &Stars::newHost);
    connect(ui.portLE, &QLineEdit::editingFinished, this, &Stars::newPort);
}

Stars::~Stars()
{
    // The owner is going away as well: no more signals from the socket into
    // this half-destroyed widget while the connection is closed.
    socket->disconnect(this);
    if (isConnected())
        socket->close();
    closeConnection();
    socket->deleteLater();
    connectStat->deleteLater();
}

void Stars::setHost(const QString &host) { ui.hostLE->setText(host); }
void Stars::setPort(const QString &port) { ui.portLE->setText(port); }
void Stars::setNodeName(const QString &name) { ui.nameOnStarsLE->setText(name); }
void Stars::setKeyFile(const QString &path) { ui.keyFileLE->setText(path); }
QString Stars::host() const { return ui.hostLE->text(); }
QString Stars::port() const { return ui.portLE->text(); }
QString Stars::nodeName() const { return ui.nameOnStarsLE->text(); }
QString Stars::keyFile() const { return ui.keyFileLE->text(); }

void Stars::addMsg(int id, const QString &msg, const QString &help)
{
    msgTable.addMsg(id, msg, help);
}

int Stars::msgId(const QString &msg) const
{
    return msgTable.msgId(msg);
}

QString Stars::helpOf(const QString &msg) const
{
    return msgTable.helpOf(msg);
}

QString Stars::msgList() const
{
    return msgTable.msgList();
}

void Stars::addAnsweredMsg(int id, const QString &msg, const QString &help, const Answer &answer)
{
    msgTable.addMsg(id, msg, help);
    // A refused registration (id or name taken) answers nothing.
    if (msgTable.msgId(msg) == id && answer)
        answers.insert(id, answer);
}

int Stars::connectionState() const
{
    return connectStat->state();
}

void Stars::connectToStars()
{
    // Connected here means logged in, so a socket still in the login is not closed but falls to
    // the check below.
    if (isConnected()) {
        socket->close();
        return;
    }
    // While a connection is open or under way a second open has no effect.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // An empty result stops with a red log line and the socket stays unconnected.
    const std::optional<quint16> port = StarsLine::portNumber(ui.portLE->text());
    if (!port) {
        emit log(tr("Port [%1] is out of range (0 to 65535); not connecting.").arg(ui.portLE->text()),
                 Qt::red);
        return;
    }
    // This only starts the connection; the server's first line then reaches receive while the
    // state is still Disconnected.
    socket->connectToHost(ui.hostLE->text(), *port, QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
}

void Stars::setBusy(bool f)
{
    // The event goes out only on a change, from the node itself with no channel; when not
    // connected sendLine writes nothing, but busyFlag still changes, so IsBusy answers follow it.
    if (f != busyFlag)
        sendEvent(QString(), QStringLiteral("ChangedIsBusy %1").arg(f ? 1 : 0));
    busyFlag = f;
}

bool Stars::busy() const
{
    return busyFlag;
}

void Stars::setLogSendingMsg(bool f)
{
    logSendingMsg = f;
}

void Stars::sendOk(const AMsg &aMsg)
{
    sendAns(aMsg, QStringLiteral("Ok:"));
}

void Stars::sendAns(const AMsg &aMsg, const QString &ans)
{
    // The signal carries what sendLine returns: the line itself, or the not-ready note when
    // nothing was written.
    emit sendingAnsToStars(sendLine(StarsLine::answer(aMsg, ans)));
}

void Stars::sendEvent(const QString &fromCh, const QString &event)
{
    emit sendingEventToStars(sendLine(StarsLine::event(ui.nameOnStarsLE->text(), fromCh, event)));
}

void Stars::sendCmd(const QString &fromCh, const QString &to, const QString &cmd)
{
    sendCmdV(fromCh, to, cmd, QString());
}

void Stars::sendCmdV(const QString &fromCh, const QString &to, const QString &cmd,
                     const QString &val)
{
    emit sendingAskToStars(
            sendLine(StarsLine::command(ui.nameOnStarsLE->text(), fromCh, to, cmd, val)));
}

bool Stars::isConnected() const
{
    // True only after the server's Ok to the login, not when the TCP connection opens.
    return connectStat->state() == ConnectStat::Connected;
}

void Stars::disconnectedFromStars()
{
    // Resets the login, so the next connection starts again at the key challenge.
    connectStat->setState(ConnectStat::Disconnected);
    emit starsIsNotReady();
}

void Stars::receive()
{
    // A handler may close the connection, and a refused login must not take
    // a line still in the buffer as a new challenge: stop once it is gone.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->canReadLine()) {
        const QString line = StarsLine::fromWire(socket->readLine());
        emit vlog(QStringLiteral("msg from stars[%1]").arg(line.simplified()), Qt::black);

        // One received line per login step: the first is the challenge, the second must be the
        // server's Ok; only after that do lines reach dispatch.
        switch (connectStat->state()) {
        case ConnectStat::Disconnected:
            // A refused key file ends the connection; an unopenable file or an empty key list
            // still moves on to Connecting without sending a key.
            if (!sendKey(line)) {
                socket->disconnectFromHost();
                return;
            }
            connectStat->setState(ConnectStat::Connecting);
            break;
        case ConnectStat::Connecting:
            // For the node name "Node1" the line must begin with "System>Node1 Ok:"; anything else
            // drops the connection.
            if (line.startsWith(QStringLiteral("System>%1 Ok:").arg(ui.nameOnStarsLE->text()))) {
                connectStat->setState(ConnectStat::Connected);
                emit starsIsReady();
                emit log(tr("Connected To Stars"), Qt::black);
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

void Stars::closeConnection()
{
    socket->close();
}

void Stars::newHost()
{
    QString host;
    QString port;
    readHistory(host, port);
    // Re-entering the last recorded host adds no line; any other value appends one, so the file
    // only grows.
    if (ui.hostLE->text() != host)
        appendHistory(QStringLiteral("A: %1\n").arg(ui.hostLE->text()));
}

void Stars::newPort()
{
    QString host;
    QString port;
    readHistory(host, port);
    if (ui.portLE->text() != port)
        appendHistory(QStringLiteral("P: %1\n").arg(ui.portLE->text()));
}

namespace {

// The server takes no larger key file either.
constexpr qint64 MaxKeyFileSize = 1024 * 1024;

} // namespace

bool Stars::loadKeys()
{
    // Cleared first, so a failed load never keeps the keys of an earlier file.
    keys.clear();
    const QString path = QFileInfo(ui.keyFileLE->text()).absoluteFilePath();
    emit log(tr("opening key file [%1]").arg(path), Qt::black);
    const QFileInfo info(ui.keyFileLE->text());
    auto refuse = [this, &path] {
        emit log(tr("Key file [%1] is not a regular file of at most 1 MiB: not logging in.").arg(path),
                 Qt::red);
        return false;
    };
    // Read on the GUI thread: a FIFO would block the window in open(), and a
    // huge file would hold it for as long as it takes to read.
    if (info.exists() && !info.isFile())
        return refuse();
    QFile file(ui.keyFileLE->text());
    // Not a refusal: returning true with no keys lets sendKey log that it has no key while the
    // login goes on.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit log(tr("Can't open key file [%1]").arg(path), Qt::black);
        return true;
    }
    // The size is checked before and after reading, since a file can deliver more than it reports;
    // reading at most one byte past the limit caps the work.
    if (file.size() > MaxKeyFileSize)
        return refuse();
    QByteArray text = file.read(MaxKeyFileSize + 1);
    if (text.size() > MaxKeyFileSize)
        return refuse();
    // Each line is simplified, so blanks at the ends and repeated blanks inside never reach a key;
    // an empty line stays in the list as an empty key and counts toward the key count.
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QTextStream in(&buffer);
    while (!in.atEnd())
        keys.append(in.readLine().simplified());
    return true;
}

bool Stars::sendKey(const QString &challenge)
{
    if (!loadKeys())
        return false;
    if (keys.isEmpty()) {
        emit log(tr("I have no key to exchange with Stars."), Qt::black);
        return true;
    }
    // The challenge and the key count choose which line of the key file answers.
    const int index = StarsLine::keyIndex(challenge, int(keys.size()));
    const QString name = ui.nameOnStarsLE->text();
    // The key itself stays out of every log.
    emit log(tr("sending key [%1][%2]").arg(name, QString::number(index)), Qt::black);
    // Written straight to the socket, because sendLine holds everything back until the login is
    // through.
    socket->write(StarsLine::toWire(StarsLine::login(name, keys.at(index))));
    return true;
}

void Stars::dispatch(const QString &line)
{
    AMsg m;
    // Lines that do not parse, with no body or no '>' in the header, are dropped without a log.
    if (!m.parse(line))
        return;
    // An unknown name gets NotFoundId from the table.
    m.id = msgTable.msgId(m.msg);

    // The built-in ids are checked before the kind, so these messages never reach the signals.
    if (m.id == 0 || m.id == 1 || m.id == 2) {
        answerBuiltIn(m);
        return;
    }
    // Only commands: an answer or event of the same name is someone else's.
    if (m.type == Ask) {
        const auto it = answers.constFind(m.id);
        if (it != answers.constEnd()) {
            // The registered function's text goes back as the answer, and the command is not
            // emitted as anyAsk.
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

void Stars::answerBuiltIn(const AMsg &m)
{
    switch (m.id) {
    case 0:
        sendAns(m, QStringLiteral("Hello! I am %1. Nice to meet you!").arg(ui.nameOnStarsLE->text()));
        break;
    case 1:
        // With no parameter Help lists the commands; otherwise the first parameter is looked up,
        // e.g. "Help Hello" answers ": Answer greeting message".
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

QString Stars::sendLine(const QString &line)
{
    // Not connected includes the login, so before the server's Ok only the key line goes out;
    // callers see the note instead of the line.
    if (!isConnected())
        // A result handed to callers through the sending signals, not a label.
        return QStringLiteral("Stars is not ready (") + line + QLatin1Char(')');
    socket->write(StarsLine::toWire(line));
    // Only written lines are logged, and only after setLogSendingMsg turned logging on.
    if (logSendingMsg)
        emit log(tr("---- Snd %1").arg(line), sentLogColor);
    return line;
}
