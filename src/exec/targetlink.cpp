/*
 * Reads the STARS client's answers and events and re-emits them as the executor's signals. anyAns
 * handles the target's GetMeasState answer, the block count and the node list. anyEvent keeps only
 * the target's events, looks each one up in the event table and maps its effect onto flagEvent,
 * targetFound, targetLost or targetError. attach links the executor-bound signals with queued
 * connections, so the executor's slots run in the executor's own thread.
 */
#include "targetlink.h"

#include "exec.h"
#include "execdebug.h"
#include "targetevents.h"

namespace {

// Ids of the answers the link reads, from the client's message table.
enum AnswerId {
    // These must equal the ids of the same answers in the client's message table.
    IdListNodes = 15,
    IdGetBlockNum = 17,
};

// A moving event's first parameter: only the decimal integer 1 means "moving".
bool flagValue(const AMsg &msg)
{
    bool ok = false;
    const int v = msg.firstParam.toInt(&ok, 10);
    // A parameter that is not an integer, or any integer but 1, reads as not moving: "0", "2" and
    // "yes" all give false.
    return ok && v == 1;
}

QString errorLine(const AMsg &msg)
{
    // An event named X with the parameter text " motor stalled " gives "X: motor stalled".
    return QStringLiteral("%1: %2").arg(msg.msg, msg.paramText.trimmed());
}

} // namespace

TargetLink::TargetLink(QObject *parent)
    : QObject(parent)
{
}

void TargetLink::attach(Exec *exec)
{
    const auto queued = Qt::QueuedConnection;
    connect(this, &TargetLink::flagEvent, exec, &Exec::setFlagByEvent, queued);
    connect(this, &TargetLink::setReceivedBlockNum, exec, &Exec::setReceivedBlockNum, queued);
    connect(this, &TargetLink::targetState, exec, &Exec::noticedTargetState, queued);
}

void TargetLink::anyAns(const AMsg &msg)
{
    // The program's own answer only (on any of its channels): an error of
    // the server about a node that is away is no answer about a scan.
    if (msg.msg == QLatin1String("GetMeasState")
        && msg.fromNode == targetName) {
        // Any first parameter other than idle or busy, such as a refusal, is reported as not known
        // and not idle.
        const QString state = msg.firstParam;
        const bool known = state == QLatin1String("idle") || state == QLatin1String("busy");
        emit targetState(known, state == QLatin1String("idle"), msg.paramText.trimmed());
        return;
    }
    switch (msg.id) {
    case IdGetBlockNum: {
        bool ok = false;
        int n = msg.firstParam.toInt(&ok, 10);
        // An unreadable count is passed on as 0.
        if (!ok)
            n = 0;
        emit setReceivedBlockNum(n);
        break;
    }
    case IdListNodes:
        // Each matching name emits targetFound, so a list naming the target twice emits it twice.
        for (const QString &node : msg.params) {
            if (node == targetName)
                emit targetFound();
        }
        break;
    default:
        break;
    }
}

void TargetLink::anyEvent(const AMsg &msg)
{
    // Events from any other node are dropped before the table is consulted.
    if (!fromTarget(msg))
        return;
    const TargetEvent *event = targetEventById(msg.id);
    if (!event)
        return;
    switch (event->effect) {
    case TargetEventEffect::Found:
        emit targetFound();
        break;
    case TargetEventEffect::Lost:
        // Lost clears the event's flag before announcing the loss.
        emitFlag(event->flag, false, QString());
        emit targetLost();
        break;
    case TargetEventEffect::Set:
        emitFlag(event->flag, true, QString());
        break;
    case TargetEventEffect::Clear:
        emitFlag(event->flag, false, QString());
        break;
    case TargetEventEffect::ByParam:
        emitFlag(event->flag, flagValue(msg), QString());
        break;
    case TargetEventEffect::Error:
        // The trimmed error line goes out first; the flag is then set with the untrimmed parameter
        // text.
        emit targetError(errorLine(msg));
        emitFlag(event->flag, true, msg.paramText);
        if (event->flag == ExecFlag::ErrSHolderMove)
            qCDebug(lcExec) << "Err Changer Move";
        break;
    }
}

void TargetLink::emitFlag(ExecFlag flag, bool f, const QString &text)
{
    emit flagEvent(flag, f, text);
}
