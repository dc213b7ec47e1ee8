#include "targetlink.h"

#include "exec.h"
#include "execdebug.h"

namespace {

// Ids of the own message table carried by received messages.
enum MsgId {
    IdConnected = 3,
    IdDisconnected = 4,
    IdEvChangerMoving = 5,
    IdEvMovingCurTh = 6,
    IdEvStartMeas = 7,
    IdEvEndDarkMeas = 8,
    IdEvEndMeas = 9,
    IdEvStartQMeas = 10,
    IdEvEndQMeas = 11,
    IdEvErrStartXAFSMeas = 12,
    IdEvErrRemote = 13,
    IdEvErrChangerMove = 14,
    IdListNodes = 15,
    IdGetBlockNum = 17,
};

// A moving event's first parameter: only the decimal integer 1 means "moving".
bool flagValue(const AMsg &msg)
{
    bool ok = false;
    const int v = msg.firstParam.toInt(&ok, 10);
    return ok && v == 1;
}

QString errorLine(const AMsg &msg)
{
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
    connect(this, &TargetLink::setTargetIsReady, exec, &Exec::setTargetIsReady, queued);
    connect(this, &TargetLink::setSHolderIsMoving, exec, &Exec::setSHolderIsMoving, queued);
    connect(this, &TargetLink::setMainThIsMoving, exec, &Exec::setMainThIsMoving, queued);
    connect(this, &TargetLink::setInDarkMeas, exec, &Exec::setInDarkMeas, queued);
    connect(this, &TargetLink::setInXafsMeas, exec, &Exec::setInXafsMeas, queued);
    connect(this, &TargetLink::setErrStartingXAFSMeas, exec, &Exec::setErrStartingXAFSMeas, queued);
    connect(this, &TargetLink::setErrRemote, exec, &Exec::setErrRemote, queued);
    connect(this, &TargetLink::setErrSHolderMove, exec, &Exec::setErrSHolderMove, queued);
    connect(this, &TargetLink::setReceivedBlockNum, exec, &Exec::setReceivedBlockNum, queued);
}

void TargetLink::anyAns(const AMsg &msg)
{
    switch (msg.id) {
    case IdGetBlockNum: {
        bool ok = false;
        int n = msg.firstParam.toInt(&ok, 10);
        if (!ok)
            n = 0;
        emit setReceivedBlockNum(n);
        break;
    }
    case IdListNodes:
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
    if (!fromTarget(msg))
        return;
    switch (msg.id) {
    case IdConnected:
        emit targetFound();
        break;
    case IdDisconnected:
        emit setTargetIsReady(false);
        emit targetLost();
        break;
    case IdEvChangerMoving:
        emit setSHolderIsMoving(flagValue(msg));
        break;
    case IdEvMovingCurTh:
        emit setMainThIsMoving(flagValue(msg));
        break;
    case IdEvStartMeas:
    case IdEvStartQMeas:
        emit setInXafsMeas(true);
        break;
    case IdEvEndDarkMeas:
        emit setInDarkMeas(false);
        break;
    case IdEvEndMeas:
    case IdEvEndQMeas:
        emit setInXafsMeas(false);
        break;
    case IdEvErrStartXAFSMeas:
        emit targetError(errorLine(msg));
        emit setErrStartingXAFSMeas(true, msg.paramText);
        break;
    case IdEvErrRemote:
        emit targetError(errorLine(msg));
        emit setErrRemote(true, msg.paramText);
        break;
    case IdEvErrChangerMove:
        emit targetError(errorLine(msg));
        emit setErrSHolderMove(true, msg.paramText);
        qCDebug(lcExec) << "Err Changer Move";
        break;
    default:
        break;
    }
}
