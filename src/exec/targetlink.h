#pragma once

#include "amsg.h"

#include <QObject>
#include <QString>

class Exec;

// Turns the measurement program's STARS traffic into the executor's status:
// which events set or clear which flag, that only the target's own events
// count, and the block count it reports. Lives on the GUI thread next to the
// STARS client; the executor is reached through queued signals.
class TargetLink : public QObject
{
    Q_OBJECT
public:
    explicit TargetLink(QObject *parent = nullptr);

    void setTarget(const QString &name) { targetName = name; }
    QString target() const { return targetName; }
    bool fromTarget(const AMsg &msg) const { return msg.from == targetName; }

    // Connects the flag setters to an executor in another thread.
    void attach(Exec *exec);

signals:
    // The target was found: it connected, or the node list names it.
    void targetFound();
    // The target left the server.
    void targetLost();
    // An error event of the target, as the log line "event: text".
    void targetError(const QString &line);

    void setTargetIsReady(bool f);
    void setSHolderIsMoving(bool f);
    void setMainThIsMoving(bool f);
    void setInDarkMeas(bool f);
    void setInXafsMeas(bool f);
    void setErrStartingXAFSMeas(bool f, const QString &msg);
    void setErrRemote(bool f, const QString &msg);
    void setErrSHolderMove(bool f, const QString &msg);
    void setReceivedBlockNum(int blockNum);

public slots:
    void anyAns(const AMsg &msg);
    void anyEvent(const AMsg &msg);

private:
    QString targetName;
};
