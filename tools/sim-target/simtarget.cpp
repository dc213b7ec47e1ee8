#include "simtarget.h"
#include "simdebug.h"

#include "logtext.h"
#include "datafile.h"
#include "starskey.h"
#include "stdblocks.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <limits>

Q_LOGGING_CATEGORY(lcSim, "pravix.tools.sim")

namespace {

// No line this node expects comes anywhere near this.
constexpr qint64 maxPendingLine = 1 << 20;
// Answers the server has not taken yet: beyond the first, no more commands
// are read until they drain; beyond the second the server is not reading.
constexpr qint64 pauseUnsent = 1 << 20;
constexpr qint64 maxUnsent = 8 << 20;
// More blocks than any schedule entry or block file has.
constexpr int maxBlocks = 1000;

const QStringList remoteCommands = {
    QStringLiteral("RemoteOn"), QStringLiteral("SelectAtom"), QStringLiteral("SelectEdge"),
    QStringLiteral("SetCurrentEnergy"), QStringLiteral("MoveSHolderTo"), QStringLiteral("SetXafsMode"),
    QStringLiteral("SelectXafsMeasMode"), QStringLiteral("SetXafsFileName"), QStringLiteral("SetXafsMeasComment"),
    QStringLiteral("SelectXafsMeasType"), QStringLiteral("GetBlockNum"), QStringLiteral("SetBlockUnit"),
    QStringLiteral("SetBlockNum"), QStringLiteral("SetBlock"), QStringLiteral("SetMeasTime"),
    QStringLiteral("SetMeasDarkTime"), QStringLiteral("MeasDark"), QStringLiteral("SetMeasDarkMode"),
    QStringLiteral("Start"), QStringLiteral("GetMeasState"), QStringLiteral("Hello"), QStringLiteral("Help"),
    QStringLiteral("IsBusy"),
};

// What a running scan does not stop: the remote mode, and questions.
const QStringList scanSafeCommands = {
    QStringLiteral("RemoteOn"), QStringLiteral("GetBlockNum"), QStringLiteral("GetMeasState"),
    QStringLiteral("Start"),   // refused by the scan itself, with its own error event
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Splits the first blank-separated item off text; returns what follows it.
QString takeWord(const QString &text, QString &item)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    qsizetype e = i;
    while (e < text.size() && !isBlank(text.at(e)))
        ++e;
    item = text.mid(i, e - i);
    return text.mid(e);
}

std::optional<int> intIn(const QString &s, int lo, int hi)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<double> number(const QString &s, double lo = -std::numeric_limits<double>::max())
{
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo)
        return std::nullopt;
    return v;
}

} // namespace

SimTarget::SimTarget(const Options &options, QObject *parent)
    : QObject(parent), opt(options)
{
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(1000);
    connect(&retryTimer, &QTimer::timeout, this, &SimTarget::connectToServer);
    connect(&socket, &QTcpSocket::readyRead, this, &SimTarget::readLines);
    connect(&socket, &QTcpSocket::connected, this, [this] {
        reportedUnreachable = false;
        // Answers and the events right behind them should not wait for coalescing.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        qCInfo(lcSim) << "connected to" << opt.host << opt.port;
    });
    // Input waits in the kernel beyond one longest line, so a flood of
    // commands holds its sender back instead of filling this program.
    socket.setReadBufferSize(maxPendingLine);
    connect(&socket, &QTcpSocket::bytesWritten, this, [this] {
        if (socket.bytesToWrite() <= pauseUnsent && socket.bytesAvailable() > 0)
            readLines();
    });
    connect(&socket, &QTcpSocket::disconnected, this, &SimTarget::lostConnection);
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            lostConnection();
    });

    for (QTimer *t : {&monoTimer, &changerTimer, &darkTimer, &scanTimer}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&monoTimer, &QTimer::timeout, this, [this] { sendEvent(QStringLiteral("EvMovingCurTh 0")); });
    connect(&changerTimer, &QTimer::timeout, this, [this] {
        if (changerFails) {
            sendEvent(QStringLiteral("EvErrChangerMove Sample changer stuck on the way to %1 (simulated fault)")
                              .arg(changerTarget));
        }
        sendEvent(QStringLiteral("EvChangerMoving 0"));
    });
    connect(&darkTimer, &QTimer::timeout, this, [this] { sendEvent(QStringLiteral("EvEndDarkMeas")); });
    connect(&scanTimer, &QTimer::timeout, this, &SimTarget::endScan);
}

SimTarget::~SimTarget()
{
    // Closing the socket on the way out must not schedule a reconnection.
    socket.disconnect(this);
    socket.abort();
    // A scan cut short leaves no half-named file behind.
    if (!dataPart.isEmpty())
        QFile::remove(dataPart);
}

bool SimTarget::openTranscript(QString *error)
{
    if (opt.transcript.isEmpty())
        return true;
    transcript.setFileName(opt.transcript);
    if (transcript.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    *error = transcript.errorString();
    return false;
}

void SimTarget::start()
{
    connectToServer();
}

void SimTarget::connectToServer()
{
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return;
    state = State::AwaitChallenge;
    socket.connectToHost(opt.host, opt.port);
}

void SimTarget::lostConnection()
{
    if (state == State::Ready)
        qCInfo(lcSim) << "server went away";
    else if (!reportedUnreachable)
        qCInfo(lcSim).noquote() << "server unreachable:" << socket.errorString() << "- retrying every second";
    reportedUnreachable = true;
    state = State::Offline;
    if (!retryTimer.isActive())
        retryTimer.start();
}

void SimTarget::readLines()
{
    while (socket.canReadLine() && socket.bytesToWrite() <= pauseUnsent) {
        QByteArray line = socket.readLine();
        line.replace("\r", "");
        line.replace("\n", "");
        switch (state) {
        case State::AwaitChallenge:
            sendKey(line);
            break;
        case State::AwaitAcceptance:
            if (line.startsWith("System>" + opt.name.toUtf8() + " Ok:")) {
                state = State::Ready;
                qCInfo(lcSim).noquote() << "logged in as" << opt.name;
                std::printf("ready\n");
                std::fflush(stdout);
            } else {
                qCWarning(lcSim).noquote() << "login refused:" << shownInLog(line);
                socket.abort();
                lostConnection();
                return;
            }
            break;
        case State::Ready:
            record('R', line);
            handleLine(line);
            break;
        case State::Offline:
            return;
        }
    }
    if (state != State::Offline && !socket.canReadLine() && socket.bytesAvailable() >= maxPendingLine) {
        qCWarning(lcSim) << "line too long from the server, reconnecting";
        socket.abort();
        lostConnection();
    }
}

void SimTarget::sendKey(const QByteArray &challengeLine)
{
    const QStringList keys = starskey::readKeys(opt.keyFile);
    if (keys.isEmpty()) {
        qCWarning(lcSim).noquote() << "no key in" << QFileInfo(opt.keyFile).absoluteFilePath();
        socket.abort();
        lostConnection();
        return;
    }
    const qsizetype index = starskey::keyIndex(challengeLine, keys.size());
    qCInfo(lcSim).noquote() << "sending key" << index << "of" << opt.name;
    state = State::AwaitAcceptance;
    socket.write(opt.name.toUtf8() + ' ' + keys.at(index).toLatin1() + '\n');
}

void SimTarget::handleLine(const QByteArray &raw)
{
    const QString line = QString::fromUtf8(raw);
    QString header;
    Command c;
    const QString body = takeWord(line, header);
    const qsizetype gt = header.indexOf(QLatin1Char('>'));
    if (gt < 0)
        return;
    c.from = header.left(gt);
    c.to = header.mid(gt + 1);
    const qsizetype dot = c.to.indexOf(QLatin1Char('.'));
    c.channel = dot < 0 ? QString() : c.to.mid(dot + 1);
    c.paramText = takeWord(body, c.name);
    // Answers and events (System's reports included) need nothing from this node.
    if (c.name.isEmpty() || c.name.startsWith(QLatin1Char('@')) || c.name.startsWith(QLatin1Char('_')))
        return;
    c.params = c.paramText.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);

    if (c.name == QLatin1String("Hello")) {
        answer(c, QStringLiteral("Hello, this is the simulated measurement program."));
    } else if (c.name == QLatin1String("Help")) {
        answer(c, remoteCommands.join(QLatin1Char(' ')));
    } else if (c.name == QLatin1String("IsBusy")) {
        answer(c, busy() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (c.channel != QLatin1String("remote")) {
        answer(c, QStringLiteral("Er: Use the remote channel %1.remote").arg(opt.name));
    } else {
        handleRemote(c);
    }
}

void SimTarget::handleRemote(const Command &c)
{
    const QString &cmd = c.name;
    const QStringList &p = c.params;
    const QString text = c.paramText.trimmed();
    auto wantParams = [&](qsizetype n) {
        if (p.size() == n)
            return true;
        badArgument(c, n == 0 ? QStringLiteral("No parameter expected")
                              : QStringLiteral("%1 parameter(s) expected, got %2").arg(n).arg(p.size()));
        return false;
    };
    auto wantInt = [&](int lo, int hi, const QString &what) -> std::optional<int> {
        if (!wantParams(1))
            return std::nullopt;
        const auto v = intIn(p.at(0), lo, hi);
        if (!v)
            badArgument(c, QStringLiteral("%1 must be an integer from %2 to %3, got \"%4\"")
                                   .arg(what).arg(lo).arg(hi).arg(p.at(0)));
        return v;
    };
    auto ok = [&] { answer(c, QStringLiteral("Ok:")); };
    const int intMax = std::numeric_limits<int>::max();

    // As on the beamline, a scan under way keeps going across anything and
    // nothing may change its settings or move under it: such a command is
    // refused, and the wait it would have begun ends with an error event.
    if (scanTimer.isActive() && remoteCommands.contains(cmd) && !scanSafeCommands.contains(cmd)) {
        refuseDuringScan(c);
        return;
    }

    if (cmd == QLatin1String("GetMeasState")) {
        // What runs now: "idle", or "busy" and what.
        if (wantParams(0))
            answer(c, measState());
    } else if (cmd == QLatin1String("SetCurrentEnergy")) {
        moveMono(c);
    } else if (cmd == QLatin1String("MoveSHolderTo")) {
        moveHolder(c);
    } else if (cmd == QLatin1String("MeasDark")) {
        measureDark(c);
    } else if (cmd == QLatin1String("Start")) {
        startScan(c);
    } else if (cmd == QLatin1String("RemoteOn")) {
        if (wantParams(0))
            ok();
    } else if (cmd == QLatin1String("GetBlockNum")) {
        // Any answer ends the asker's wait, a refusal too.
        if (wantParams(0))
            answer(c, QString::number(standardBlockCount()));
    } else if (cmd == QLatin1String("SelectAtom")) {
        if (const auto v = wantInt(1, 98, QStringLiteral("Atomic number"))) {
            atomicNumber = *v;
            ok();
        }
    } else if (cmd == QLatin1String("SelectEdge")) {
        if (const auto v = wantInt(0, 3, QStringLiteral("Edge index"))) {
            edgeIndex = *v;
            ok();
        }
    } else if (cmd == QLatin1String("SetXafsMode")) {
        if (const auto v = wantInt(0, 1, QStringLiteral("Scan mode"))) {
            quickMode = *v == 1;
            ok();
        }
    } else if (cmd == QLatin1String("SelectXafsMeasMode") || cmd == QLatin1String("SetMeasDarkMode")) {
        if (const auto v = wantInt(std::numeric_limits<int>::min(), intMax, QStringLiteral("Mode"))) {
            if (cmd == QLatin1String("SelectXafsMeasMode"))
                measModeCode = *v;
            ok();
        }
    } else if (cmd == QLatin1String("SetXafsFileName")) {
        fileName = text;
        ok();
    } else if (cmd == QLatin1String("SetXafsMeasComment")) {
        comment = text;
        ok();
    } else if (cmd == QLatin1String("SelectXafsMeasType")) {
        if (!wantParams(1))
            return;
        const auto v = intIn(p.at(0), 0, 3);
        if (!v || *v == 1) {
            badArgument(c, QStringLiteral("Scan type must be 0 (XAFS), 2 (EXAFS) or 3 (XANES), got \"%1\"").arg(p.at(0)));
            return;
        }
        measType = *v;
        userBlocks = false;
        ok();
    } else if (cmd == QLatin1String("SetBlockUnit")) {
        if (const auto v = wantInt(0, 3, QStringLiteral("Unit code"))) {
            blockUnit = *v;
            userBlocks = true;
            ok();
        }
    } else if (cmd == QLatin1String("SetBlockNum")) {
        if (const auto v = wantInt(1, maxBlocks, QStringLiteral("Block count"))) {
            blockNum = *v;
            userBlockDefs.clear();
            userBlockRanges.clear();
            userBlocks = true;
            ok();
        }
    } else if (cmd == QLatin1String("SetBlock")) {
        if (!wantParams(6))
            return;
        const auto i = intIn(p.at(0), 0, blockNum - 1);
        if (!i) {
            badArgument(c, QStringLiteral("Block index must be from 0 to %1, got \"%2\"").arg(blockNum - 1).arg(p.at(0)));
            return;
        }
        for (int k = 1; k < 4; ++k) {
            if (!number(p.at(k))) {
                badArgument(c, QStringLiteral("Parameter %1 must be a number, got \"%2\"").arg(k + 1).arg(p.at(k)));
                return;
            }
        }
        const auto time = number(p.at(4), 0.0);
        const auto points = number(p.at(5), 0.0);
        if (!time || !points) {
            badArgument(c, QStringLiteral("Time and points must be numbers of 0 or more"));
            return;
        }
        // Points are whole; a count beyond any scan is taken as the largest int.
        const int wholePoints = *points >= double(intMax) ? intMax : int(*points);
        userBlockDefs.insert(*i, DurationModel::Block{wholePoints, *time});
        userBlockRanges.insert(*i, {*number(p.at(1)), *number(p.at(2))});
        userBlocks = true;
        ok();
    } else if (cmd == QLatin1String("SetMeasTime")) {
        if (!wantParams(2))
            return;
        const auto i = intIn(p.at(0), 0, maxBlocks - 1);
        const auto t = number(p.at(1), 0.0);
        if (!i || !t) {
            badArgument(c, QStringLiteral("Block index must be from 0 to %1 and time a number of 0 or more")
                                   .arg(maxBlocks - 1));
            return;
        }
        measTimes.insert(*i, *t);
        ok();
    } else if (cmd == QLatin1String("SetMeasDarkTime")) {
        if (!wantParams(1))
            return;
        const auto t = number(p.at(0), 0.0);
        if (!t) {
            badArgument(c, QStringLiteral("Dark time must be a number of 0 or more, got \"%1\"").arg(p.at(0)));
            return;
        }
        darkTime = *t;
        ok();
    } else {
        answer(c, QStringLiteral("Er: Unknown Command"));
    }
}

QString SimTarget::measState() const
{
    if (scanTimer.isActive())
        return QStringLiteral("busy scan");
    if (darkTimer.isActive())
        return QStringLiteral("busy dark");
    if (monoTimer.isActive() || changerTimer.isActive())
        return QStringLiteral("busy move");
    return QStringLiteral("idle");
}

void SimTarget::refuseDuringScan(const Command &c)
{
    const QString reason = QStringLiteral("a scan is already running");
    answer(c, QStringLiteral("Er: ") + reason);
    if (c.name == QLatin1String("MoveSHolderTo")) {
        // The changer's own error, then the end of the move that never began.
        sendEvent(QStringLiteral("EvErrChangerMove ") + reason);
        if (!changerTimer.isActive())
            sendEvent(QStringLiteral("EvChangerMoving 0"));
        return;
    }
    sendEvent(QStringLiteral("EvErrRemote %1: %2").arg(c.name, reason));
    if (c.name == QLatin1String("SetCurrentEnergy") && !monoTimer.isActive())
        sendEvent(QStringLiteral("EvMovingCurTh 0"));
    else if (c.name == QLatin1String("MeasDark") && !darkTimer.isActive())
        sendEvent(QStringLiteral("EvEndDarkMeas"));
}

void SimTarget::answer(const Command &c, const QString &text)
{
    writeLine((c.to + QLatin1Char('>') + c.from + QStringLiteral(" @") + c.name + QLatin1Char(' ') + text).toUtf8());
}

void SimTarget::badArgument(const Command &c, const QString &reason)
{
    answer(c, QStringLiteral("Er: ") + reason);
    sendEvent(QStringLiteral("EvErrRemote %1: %2").arg(c.name, reason));
}

void SimTarget::sendEvent(const QString &event)
{
    writeLine((opt.name + QStringLiteral(">System _") + event).toUtf8());
}

void SimTarget::writeLine(const QByteArray &line)
{
    // While logged out there is no one to tell; the simulated hardware goes on regardless.
    if (state != State::Ready)
        return;
    record('S', line);
    socket.write(line + '\n');
    if (socket.bytesToWrite() > maxUnsent) {
        qCWarning(lcSim) << "the server takes nothing from this node, reconnecting";
        socket.abort();
        lostConnection();
    }
}

void SimTarget::record(char direction, const QByteArray &line)
{
    if (!transcript.isOpen())
        return;
    transcript.write(QByteArray(1, direction) + ' ' + line + '\n');
    transcript.flush();
}

void SimTarget::runFor(QTimer &timer, double seconds)
{
    const double ms = seconds * opt.timeScale * 1000.0;
    const int delay = !(ms < double(std::numeric_limits<int>::max())) ? std::numeric_limits<int>::max()
                                                                     : int(std::lround(ms));
    timer.start(delay);
}

bool SimTarget::busy() const
{
    return monoTimer.isActive() || changerTimer.isActive() || darkTimer.isActive() || scanTimer.isActive();
}

// Every command below starts a wait of its asker. Each ends it with its end
// event, or with an error event the asker stops on, even when the command is
// refused; only --hang-move leaves moves unended on purpose.

void SimTarget::moveMono(const Command &c)
{
    const QStringList &p = c.params;
    const auto keV = p.size() == 1 ? number(p.at(0)) : std::nullopt;
    if (!keV) {
        // The monochromator stays where it was; the move that was asked for is over.
        badArgument(c, p.size() == 1 ? QStringLiteral("Energy must be a number, got \"%1\"").arg(p.at(0))
                                     : QStringLiteral("1 parameter(s) expected, got %1").arg(p.size()));
        if (!monoTimer.isActive())
            sendEvent(QStringLiteral("EvMovingCurTh 0"));
        return;
    }
    answer(c, QStringLiteral("Ok:"));
    sendEvent(QStringLiteral("EvMovingCurTh 1"));
    const double seconds = model.energyMove(energyKeV.value_or(-1.0), *keV);
    energyKeV = *keV;
    if (opt.hangMove)
        return;
    runFor(monoTimer, seconds);
}

void SimTarget::moveHolder(const Command &c)
{
    const QString position = c.paramText.trimmed();
    if (position.isEmpty()) {
        // A changer that cannot move says so; the asker stops on it.
        const QString reason = QStringLiteral("Sample holder position missing");
        answer(c, QStringLiteral("Er: ") + reason);
        sendEvent(QStringLiteral("EvErrChangerMove ") + reason);
        if (!changerTimer.isActive())
            sendEvent(QStringLiteral("EvChangerMoving 0"));
        return;
    }
    answer(c, QStringLiteral("Ok:"));
    changerFails = ++moves == opt.failMove;
    changerTarget = position;
    if (!changerFails)
        holder = position;
    sendEvent(QStringLiteral("EvChangerMoving 1"));
    if (opt.hangMove)
        return;
    runFor(changerTimer, model.holderMove);
}

void SimTarget::measureDark(const Command &c)
{
    if (!c.params.isEmpty()) {
        badArgument(c, QStringLiteral("No parameter expected"));
        if (!darkTimer.isActive())
            sendEvent(QStringLiteral("EvEndDarkMeas"));
        return;
    }
    answer(c, QStringLiteral("Ok:"));
    runFor(darkTimer, darkTime.value_or(model.darkMeas));
}

void SimTarget::startScan(const Command &c)
{
    auto refuse = [&](const QString &reason) {
        answer(c, QStringLiteral("Er: ") + reason);
        sendEvent(QStringLiteral("EvErrStartXAFSMeas ") + reason);
    };
    if (!c.params.isEmpty()) {
        refuse(QStringLiteral("No parameter expected"));
        return;
    }
    // The scan under way keeps going and ends as it would have; this Start
    // is refused so that its end is not taken for the new scan's.
    if (scanTimer.isActive()) {
        refuse(QStringLiteral("a scan is already running"));
        return;
    }
    answer(c, QStringLiteral("Ok:"));
    if (opt.failStart.contains(++starts)) {
        sendEvent(QStringLiteral("EvErrStartXAFSMeas Measurement could not be started (simulated fault)"));
        return;
    }
    scanQuick = quickMode;
    sendEvent(scanQuick ? QStringLiteral("EvStartQMeas") : QStringLiteral("EvStartMeas"));
    runFor(scanTimer, scanSeconds());
    prepareDataFile();
}

// The data file is complete under its own name before the end event goes out.
void SimTarget::endScan()
{
    if (!dataPart.isEmpty()) {
        QFile::remove(dataFinal);
        if (!QFile::rename(dataPart, dataFinal)) {
            qCWarning(lcSim).noquote() << "cannot name the data file" << dataFinal;
            QFile::remove(dataPart);
        }
        dataPart.clear();
    }
    sendEvent(scanQuick ? QStringLiteral("EvEndQMeas") : QStringLiteral("EvEndMeas"));
}

// The name SetXafsFileName gave, without any folder (a name from the wire
// never leaves the data folder); for an empty name the program makes one up
// from the sample-holder position: "3-0001.dat", counting up, never over an
// existing file.
QString SimTarget::dataFileName()
{
    const QString given = QFileInfo(fileName.trimmed()).fileName();
    if (!given.isEmpty() && given != QLatin1String(".") && given != QLatin1String(".."))
        return given;
    QString prefix;
    for (const QChar ch : holder.trimmed()) {
        prefix += ch.isLetterOrNumber() || ch == QLatin1Char('-') || ch == QLatin1Char('_') ? ch : QLatin1Char('_');
    }
    if (prefix.isEmpty())
        prefix = QStringLiteral("SAMPLE");
    const QDir dir(opt.dataDir);
    int &n = autoNames[prefix];
    QString name;
    do {
        name = QStringLiteral("%1-%2.dat").arg(prefix).arg(++n, 4, 10, QLatin1Char('0'));
    } while (dir.exists(name) && n < 1000000);
    return name;
}

// The blocks of the scan under way in eV, as the data file lists them.
QList<SimBlock> SimTarget::scanBlocks() const
{
    QList<SimBlock> blocks;
    const double edge = simEdgeEnergy(atomicNumber, edgeIndex);
    if (userBlocks) {
        auto toEV = [this](double v) {
            switch (blockUnit) {
            case 1: return v * 1000;
            case 2: return v > 0 ? 12398.424360742056 / v : 0.0;
            case 3: return angleToEV(v, simDSpacing);
            default: return v;
            }
        };
        for (int i = 0; i < blockNum; ++i) {
            if (!userBlockDefs.contains(i) || !userBlockRanges.contains(i))
                continue;
            const auto range = userBlockRanges.value(i);
            const DurationModel::Block b = userBlockDefs.value(i);
            // A quick scan's time is that of its whole block.
            const double t = quickMode && b.points > 0 ? b.time / b.points : b.time;
            blocks.append({toEV(range.first), toEV(range.second), b.points, t});
        }
        return blocks;
    }
    StdBlockDef def;
    if (!stdBlocks(standardType(), !quickMode, def))
        return blocks;
    const double ref = edge > 0 ? edge : 8979;
    for (int i = 0; i < def.count && i + 1 < def.starts.size() && i < def.deltas.size(); ++i) {
        const double from = ref + def.starts.at(i).mid(1).toDouble();
        const double to = ref + def.starts.at(i + 1).mid(1).toDouble();
        const int points = def.deltas.at(i) > 0 ? int(std::trunc((to - from) / def.deltas.at(i) * (1 + 1e-12))) : 0;
        const double t = measTimes.value(i, 1.0);
        blocks.append({from, to, points, quickMode && points > 0 ? t / points : t});
    }
    return blocks;
}

// Writes the scan's data under a temporary name in the data folder; the
// scan's end gives it its own name.
void SimTarget::prepareDataFile()
{
    if (opt.dataDir.isEmpty())
        return;
    // The answer and the start event leave before the spectrum is worked out.
    socket.flush();
    SimScan scan;
    scan.fileName = dataFileName();
    scan.comment = comment;
    scan.holder = holder;
    scan.atomicNumber = atomicNumber;
    scan.edgeIndex = edgeIndex;
    scan.modeCode = measModeCode;
    scan.fluorescence = opt.fluoModes.contains(measModeCode);
    scan.quick = quickMode;
    scan.blocks = scanBlocks();
    scan.faults = opt.faults.value(holder.trimmed()) + opt.faults.value(scan.fileName);
    // The sample's own spectrum: the holder position and the seed decide it.
    // (FNV-1a: Qt's string hash is seeded per process.)
    quint32 h = 2166136261u;
    for (const char ch : holder.trimmed().toUtf8())
        h = (h ^ quint8(ch)) * 16777619u;
    scan.seed = opt.seed ^ h;
    const QDir dir(opt.dataDir);
    dataFinal = dir.filePath(scan.fileName);
    dataPart = dir.filePath(QStringLiteral(".%1.part").arg(scan.fileName));
    QFile file(dataPart);
    const QByteArray content = simDataFile(scan);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        qCWarning(lcSim).noquote() << "cannot write the data file" << dataPart << file.errorString();
        file.close();
        QFile::remove(dataPart);
        dataPart.clear();
        return;
    }
    file.close();
    qCInfo(lcSim).noquote() << "writing" << dataFinal;
}

// The measurement program's standard types 0 (XAFS), 3 (XANES), 2 (EXAFS)
// are the standard layouts 0, 1 and 2.
int SimTarget::standardType() const
{
    return measType == 3 ? 1 : measType == 2 ? 2 : 0;
}

int SimTarget::standardBlockCount() const
{
    StdBlockDef def;
    return stdBlocks(standardType(), true, def) ? def.count : 1;
}

double SimTarget::scanSeconds() const
{
    QList<DurationModel::Block> blocks;
    if (userBlocks) {
        for (auto it = userBlockDefs.cbegin(); it != userBlockDefs.cend(); ++it) {
            if (it.key() < blockNum)
                blocks.append(it.value());
        }
    } else {
        // The step layout of the standard type: each block's points are its
        // width over its step, truncated; its time is the one SetMeasTime gave.
        StdBlockDef def;
        if (stdBlocks(standardType(), true, def)) {
            for (int i = 0; i < def.count && i + 1 < def.starts.size() && i < def.deltas.size(); ++i) {
                const double width = def.starts.at(i + 1).mid(1).toDouble() - def.starts.at(i).mid(1).toDouble();
                // Truncated as the entry's rows count them, proof against the
                // last-bit noise of the division (260 / 6.5 is 40).
                const int points = def.deltas.at(i) > 0 ? int(std::trunc(width / def.deltas.at(i) * (1 + 1e-12))) : 0;
                blocks.append({points, measTimes.value(i, 1.0)});
            }
        }
    }
    if (!quickMode)
        return model.stepScan(blocks);
    // A quick scan runs its own standard layout (one sweep) whatever count
    // GetBlockNum reported: its measuring time is that of its blocks.
    qsizetype quickCount = blocks.size();
    StdBlockDef quick;
    if (!userBlocks && stdBlocks(standardType(), false, quick))
        quickCount = qMin<qsizetype>(quickCount, quick.count);
    QList<double> times;
    for (qsizetype i = 0; i < quickCount; ++i)
        times.append(blocks.at(i).time);
    return model.quickScan(times);
}
