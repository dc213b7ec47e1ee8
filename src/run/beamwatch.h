#pragma once

#include "amsg.h"
#include "nightpolicy.h"

#include <QObject>
#include <QString>
#include <QTimer>

class StarsClient;

// Follows the ring current on the STARS server (BEAM_CURRENT): the node's
// value events and its answer to GetValue, in mA. It says when the beam is
// lost (below the floor), when it is back (at or above it again) and when
// it has settled (back for the whole settle time). A node that is not on the
// server is said once and counts as a beam present; one that leaves during a
// hold keeps it until it is back and the current has settled, or until
// BEAM_NODE_LOST_S has passed.
class BeamWatch : public QObject
{
    Q_OBJECT
public:
    explicit BeamWatch(StarsClient *client, QObject *parent = nullptr);

    void setPolicy(const NightPolicy::Beam &beam) { opt = beam; }
    // Real seconds per second of the settle time (a simulator's scale).
    void setTimeScale(double scale) { timeScale = scale; }
    bool enabled() const { return !opt.node.isEmpty(); }
    QString node() const { return opt.node; }
    // Lost, or back and not settled yet: the run waits for the beam.
    bool waitingForBeam() const { return state != Present; }
    double current() const { return lastMa; }

public slots:
    // After each login: reports on the node, and its value now.
    void loggedIn();
    void anyEvent(const AMsg &msg);
    void anyAns(const AMsg &msg);

signals:
    void beamLost(double mA);
    void beamReturned(double mA);
    void beamSettled(double mA);
    // The node is not on the server: the beam counts as present, or (during
    // a hold) the hold stays for a while; and when that while is over.
    void nodeAbsent(const QString &text);
    void waitingChanged(bool waiting);

private:
    enum State { Present, Lost, Settling };
    void value(const QString &text);
    void absent(const QString &why);
    void setState(State s);

    StarsClient *client;
    NightPolicy::Beam opt;
    double timeScale = 1;
    State state = Present;
    double lastMa = -1;
    bool absentSaid = false;
    QTimer settle;
    // Runs while the node is away during a hold.
    QTimer nodeGone;
};
