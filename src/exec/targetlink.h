#pragma once

#include "amsg.h"
#include "execflag.h"

#include <QObject>
#include <QString>

class Exec;

// Turns the measurement program's STARS traffic into the executor's status:
// the event table (targetevents.inc) says which event sets or clears which
// flag; only the target's own events count; and the block count it reports. Lives on the GUI thread next to the
// STARS client; the executor is reached through queued signals.
class TargetLink : public QObject
{
    Q_OBJECT
public:
    explicit TargetLink(QObject *parent = nullptr);

    void setTarget(const QString &name) { targetName = name; }
    QString target() const { return targetName; }
    bool fromTarget(const AMsg &msg) const { return msg.from == targetName; }

    // Connects an executor in another thread: flagEvent to its
    // setFlagByEvent, the block count to setReceivedBlockNum.
    void attach(Exec *exec);

signals:
    // The target was found: it connected, or the node list names it.
    void targetFound();
    // The target left the server.
    void targetLost();
    // An error event of the target, as the log line "event: text".
    void targetError(const QString &line);

    // A flag an event acts on, with the event's text for the error flags.
    void flagEvent(ExecFlag flag, bool f, const QString &text);
    // The block count the measurement program answered.
    void setReceivedBlockNum(int blockNum);
    // Its answer to "GetMeasState": "idle", or "busy" and what runs; known
    // is false for a refusal ("Er: ...").
    void targetState(bool known, bool idle, const QString &text);

public slots:
    void anyAns(const AMsg &msg);
    void anyEvent(const AMsg &msg);

public:
    // A flag of the target as an event would set it (flagEvent).
    void emitFlag(ExecFlag flag, bool f, const QString &text);

private:

    QString targetName;
};
