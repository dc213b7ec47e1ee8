/*
 * Keeps one beamline's live state by logging in to its STARS server as the web node and listening
 * to Pravix's node. The connection goes through phases: Off until the TCP link is up, Challenge
 * while waiting for the server's number, Login once a key has been sent, and Up once the server
 * has answered Ok. In Up, System lines tell whether Pravix's node is listed, and lines from
 * Pravix's node update BeamlineLive. Events change it directly, and most are followed by a
 * GetRunState question whose answer fills in the rest. A loss resets the phase to Off and tries
 * again after retryMs, while a 250 ms timer emits changed whenever isGone flips.
 */
#include "beamlinelink.h"

#include "webdebug.h"

#include <cstdlib>
#include <limits>

namespace {

// The read buffer is set one byte larger than this, so a line longer than maxLine shows up as more
// than maxLine bytes with no newline among them.
constexpr qint64 maxLine = 64 * 1024;
constexpr int retryMs = 3000;
// The GetRunState question is asked on each tick, but only while logged in and while Pravix's node
// is present.
constexpr int pollMs = 1000;

// Decodes at most the first 1000 bytes, which may cut a multi-byte character. Control and format
// characters become '?', so wire text cannot carry them into logs or pages.
QString printable(const QByteArray &text)
{
    QString s = QString::fromUtf8(text.left(1000));
    for (QChar &c : s) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return s;
}

// Published as "-" when not known.
QDateTime timeOf(const QByteArray &text)
{
    // Any other text that is not ISO 8601 also gives an invalid QDateTime.
    if (text == "-")
        return QDateTime();
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

// Only wires the socket and the timers; nothing connects until start() is called.
BeamlineLink::BeamlineLink(const BeamlineConfig &config, QObject *parent)
    : QObject(parent)
    , cfg(config)
{
    socket.setReadBufferSize(maxLine + 1);
    connect(&socket, &QTcpSocket::readyRead, this, &BeamlineLink::readLines);
    // The server's first line after connecting is taken as the challenge.
    connect(&socket, &QTcpSocket::connected, this, [this] { phase = Phase::Challenge; });
    connect(&socket, &QTcpSocket::disconnected, this, &BeamlineLink::lost);
    // A failed connection attempt brings no disconnected signal, so lost() is called here when the
    // socket has ended up unconnected; an error on a socket in any other state is not acted on
    // here.
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            lost();
    });
    // Single-shot: each loss arms one attempt, and a failed attempt arms the next one through
    // lost().
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, this, &BeamlineLink::connectNow);
    connect(&poll, &QTimer::timeout, this, [this] {
        if (phase == Phase::Up && now.present)
            send(cfg.pravixNode.toLatin1() + " GetRunState");
    });
    // The page shows "gone" on its own clock too; this tells the pages the
    // moment the server side sees it.
    connect(&goneCheck, &QTimer::timeout, this, [this] {
        const bool gone = isGone();
        if (gone != wasGone) {
            wasGone = gone;
            emit changed(QString());
        }
    });
}

// sinceStart and goneCheck run even for a beamline with a problem; such a beamline is never
// connected, so isGone is true, and the first tick emits changed.
void BeamlineLink::start()
{
    sinceStart.start();
    goneCheck.start(250);
    if (!cfg.problem.isEmpty())
        return;
    connectNow();
}

// Does nothing while a connection exists or is being made, so a retry cannot open a second one.
void BeamlineLink::connectNow()
{
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return;
    phase = Phase::Off;
    socket.connectToHost(cfg.starsHost, cfg.starsPort);
}

// With a 60 s heartbeat the limit is 180 s. A Pravix that has never been heard counts as gone only
// once 180 s have passed since start().
bool BeamlineLink::isGone() const
{
    if (!now.connected || !now.present)
        return true;
    const double limit = 3 * cfg.heartbeatS;
    if (!now.lastHeard.isValid())
        return sinceStart.isValid() && sinceStart.elapsed() > limit * 1000;
    return heardAgoSeconds() > limit;
}

double BeamlineLink::heardAgoSeconds() const
{
    if (!now.lastHeard.isValid())
        return -1;
    // For example, a line heard 90 s ago gives 90.0.
    return now.lastHeard.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
}

// Refused with false until the login has been accepted; whether Pravix's node is present is not
// checked.
bool BeamlineLink::sendToPravix(const QByteArray &command)
{
    if (phase != Phase::Up)
        return false;
    send(cfg.pravixNode.toLatin1() + ' ' + command);
    return true;
}

// Every line goes out as "WEB>text\n"; with web node WEB and Pravix node PX, send("PX
// GetRunState") writes "WEB>PX GetRunState\n".
void BeamlineLink::send(const QByteArray &text)
{
    socket.write(cfg.webNode.toLatin1() + '>' + text + '\n');
}

void BeamlineLink::readLines()
{
    // Stops as soon as a handled line has aborted the socket, so no further lines are parsed for a
    // dropped login.
    while (socket.canReadLine()) {
        QByteArray line = socket.readLine();
        // Both CR and LF are removed, so CRLF and LF lines parse alike.
        line.replace("\r", "");
        line.replace("\n", "");
        handle(line);
        if (socket.state() != QAbstractSocket::ConnectedState)
            return;
    }
    // No complete line and more than maxLine bytes waiting means one overlong line; aborting leads
    // to lost() and a retry.
    if (socket.bytesAvailable() > maxLine) {
        qCWarning(lcWeb) << cfg.name << "a line from the STARS server is too long";
        socket.abort();
    }
}

void BeamlineLink::handle(const QByteArray &line)
{
    // Before Up, each line is one step of the login. After that, lines are parsed as "FROM>TO
    // body".
    switch (phase) {
    // A line that arrives while still in Off is taken as the challenge too.
    case Phase::Off:
    case Phase::Challenge: {
        bool ok = false;
        // A non-number, or a value outside the 32-bit range, counts as challenge 0.
        qint64 challenge = line.trimmed().toLongLong(&ok);
        if (!ok || challenge > std::numeric_limits<qint32>::max() || challenge < std::numeric_limits<qint32>::min())
            challenge = 0;
        // Picks key |challenge mod n|; for example challenge -7 with 3 keys gives -7 % 3 = -1, so
        // index 1. webKeys cannot be empty here, because a beamline without keys has a problem and
        // start() never connects it.
        const qsizetype index = qsizetype(std::llabs(challenge % cfg.webKeys.size()));
        phase = Phase::Login;
        socket.write(cfg.webNode.toLatin1() + ' ' + cfg.webKeys.at(index).toLatin1() + '\n');
        return;
    }
    case Phase::Login:
        // Only a line that begins "System>WEB Ok:" is accepted. Anything else aborts the socket,
        // which ends in lost() and a retry after retryMs.
        if (!line.startsWith("System>" + cfg.webNode.toUtf8() + " Ok:")) {
            qCWarning(lcWeb) << cfg.name << "login refused:" << printable(line);
            socket.abort();
            return;
        }
        phase = Phase::Up;
        now.connected = true;
        // After login: flgon for Pravix's node, then listnodes, whose answer sets present; the
        // one-second poll starts only now.
        send("System flgon " + cfg.pravixNode.toLatin1());
        send("System listnodes");
        poll.start(pollMs);
        emit changed(QString());
        return;
    case Phase::Up:
        break;
    }
    const qsizetype gt = line.indexOf('>');
    const qsizetype blank = line.indexOf(' ');
    // The '>' must come before the first blank. A line without a sender, or whose first blank
    // comes earlier, is dropped.
    if (gt < 0 || blank < 0 || gt > blank)
        return;
    const QByteArray from = line.left(gt);
    // The sender is compared without anything after a '.': "PX.a>WEB _Heartbeat" gives from
    // "PX.a", fromNode "PX" and body "_Heartbeat".
    const QByteArray fromNode = from.left(from.indexOf('.') < 0 ? from.size() : from.indexOf('.'));
    const QByteArray body = line.mid(blank + 1).trimmed();
    if (from == "System") {
        systemAnswer(body);
        return;
    }
    // Lines from any node other than Pravix's are dropped.
    if (fromNode != cfg.pravixNode.toUtf8())
        return;
    fromPravix(body);
}

void BeamlineLink::systemAnswer(const QByteArray &body)
{
    // "@listnodes" is 10 characters. "@listnodes A PX B" gives [A, PX, B]. A node that has just
    // appeared is asked for its run state at once.
    if (body.startsWith("@listnodes")) {
        const QList<QByteArray> nodes = body.mid(10).simplified().split(' ');
        const bool there = nodes.contains(cfg.pravixNode.toUtf8());
        if (there != now.present) {
            now.present = there;
            if (there)
                send(cfg.pravixNode.toLatin1() + " GetRunState");
            emit changed(QString());
        }
    }
}

// Every line from Pravix's node refreshes lastHeard, including answers and lines that are ignored
// below.
void BeamlineLink::fromPravix(const QByteArray &body)
{
    now.lastHeard = QDateTime::currentDateTimeUtc();
    // "@GetRunState " is 13 characters; the text after it goes to runStateAnswer.
    if (body.startsWith("@GetRunState ")) {
        runStateAnswer(body.mid(13));
        return;
    }
    // Events start with '_'; other lines only count as being heard.
    if (!body.startsWith('_'))
        return;
    const QByteArray event = body.mid(1);
    const QList<QByteArray> words = event.split(' ');
    const QByteArray name = words.value(0);
    // Disconnected sends no question, because nothing on the other side would answer it.
    if (name == "Disconnected") {
        now.present = false;
        addEvent(QStringLiteral("Disconnected"));
        emit changed(QStringLiteral("Disconnected"));
        return;
    }
    if (name == "Connected") {
        now.present = true;
        send(cfg.pravixNode.toLatin1() + " GetRunState");
        addEvent(QStringLiteral("Connected"));
        emit changed(QStringLiteral("Connected"));
        return;
    }
    // A node that sends events is there, whatever the last node list said.
    now.present = true;
    // "_Heartbeat STATE ENTRY COUNT". With fewer than four words, only lastHeartbeat is set. A
    // heartbeat is neither added to the events nor followed by a question.
    if (name == "Heartbeat") {
        now.lastHeartbeat = now.lastHeard;
        if (words.size() >= 4) {
            now.state = QString::fromLatin1(words.at(1));
            now.entry = words.at(2).toInt();
            now.count = words.at(3).toInt();
        }
        emit changed(QStringLiteral("Heartbeat"));
        return;
    }
    // "_RunStarted COUNT END" begins a new run: the entry is reset, and the last error and any
    // open prompts are cleared.
    if (name == "RunStarted") {
        now.state = QStringLiteral("running");
        now.count = words.value(1).toInt();
        now.end = timeOf(words.value(2));
        now.entry = 0;
        now.error.clear();
        now.openPrompts.clear();
    } else if (name == "EntryStarted") {
        now.state = QStringLiteral("running");
        now.entry = words.value(1).toInt();
        now.count = words.value(2).toInt();
    } else if (name == "PromptWaiting") {
        now.openPrompts.append({words.value(1).toInt(), QString::fromLatin1(words.value(2)),
                                QDateTime::currentDateTimeUtc()});
        now.prompts = qMax(now.prompts, int(now.openPrompts.size()));
    } else if (name == "RunFinished") {
        // ok gives idle, stopped gives stopped, and any other word gives error.
        const QByteArray how = words.value(1);
        now.state = how == "ok" ? QStringLiteral("idle") : how == "stopped" ? QStringLiteral("stopped")
                                                                            : QStringLiteral("error");
        // "RunFinished error " is 18 characters, so the error text is whatever follows it.
        now.error = how == "error" ? printable(event.mid(qMin(event.size(), qsizetype(18)))) : QString();
        now.openPrompts.clear();
        now.prompts = 0;
    }
    // Unknown event names are recorded too, and they also bring a question and a changed signal.
    addEvent(printable(event));
    // The answer fills in the stage and the prompts.
    send(cfg.pravixNode.toLatin1() + " GetRunState");
    emit changed(QString::fromLatin1(name));
}

// For "running entry=3 count=10 prompts=1 end=- stage=Moving to sample", everything before "
// stage=" is split on blanks and the stage keeps its blanks. A key that is absent leaves its old
// value.
void BeamlineLink::runStateAnswer(const QByteArray &text)
{
    // "STATE entry=N count=N prompts=N end=END stage=STAGE" (the stage is the rest).
    const qsizetype stageAt = text.indexOf(" stage=");
    const QList<QByteArray> words = text.left(stageAt < 0 ? text.size() : stageAt).split(' ');
    BeamlineLive before = now;
    // The state is taken only from a first word that is not a key=value pair.
    if (!words.isEmpty() && !words.at(0).isEmpty() && !words.at(0).contains('='))
        now.state = QString::fromLatin1(words.at(0));
    for (const QByteArray &w : words) {
        if (w.startsWith("entry="))
            now.entry = w.mid(6).toInt();
        else if (w.startsWith("count="))
            now.count = w.mid(6).toInt();
        else if (w.startsWith("prompts="))
            now.prompts = w.mid(8).toInt();
        else if (w.startsWith("end="))
            now.end = timeOf(w.mid(4));
    }
    if (stageAt >= 0)
        now.stage = printable(text.mid(stageAt + 7));
    // The prompts the operator has acknowledged since are gone.
    while (now.openPrompts.size() > now.prompts)
        now.openPrompts.removeFirst();
    // The prompt list, the events and the error are not compared, so a change only to them emits
    // nothing from here.
    if (before.state != now.state || before.entry != now.entry || before.count != now.count
        || before.prompts != now.prompts || before.end != now.end || before.stage != now.stage)
        emit changed(QString());
}

// Keeps at most maxEvents entries, dropping the oldest first.
void BeamlineLink::addEvent(const QString &text)
{
    now.events.append({QDateTime::currentDateTimeUtc(), text});
    while (now.events.size() > maxEvents)
        now.events.removeFirst();
}

BeamlineLink::~BeamlineLink()
{
    // The socket goes last and says "disconnected" as it goes: the timers
    // lost() touches are gone by then.
    socket.disconnect(this);
    // Aborted only after disconnecting, so closing the socket cannot reach lost() while this
    // object is being torn down.
    socket.abort();
}

// Reached by both errorOccurred and disconnected. The guard makes a second call for the same loss
// return, so it does not restart the pending retry.
void BeamlineLink::lost()
{
    if (phase == Phase::Off && !now.connected && retry.isActive())
        return;
    phase = Phase::Off;
    poll.stop();
    const bool was = now.connected;
    now.connected = false;
    now.present = false;
    socket.abort();
    // changed is emitted only when a login was lost, not for every failed attempt to connect.
    if (was)
        emit changed(QString());
    retry.start(retryMs);
}
