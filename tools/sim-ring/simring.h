#pragma once

#include "starsnode.h"

#include <QList>
#include <QObject>
#include <QTimer>

// A stand-in for the storage ring's current monitor: a STARS node that
// publishes the ring current in mA as the event "_ChangedValue VALUE" once a
// simulated second (to every node that called flgon for it), answers
// "GetValue" with it, and loses the beam at scripted times.
class SimRing : public QObject
{
    Q_OBJECT

public:
    struct Options {
        StarsNode::Options node;
        double current = 400.0;  // mA with the beam on
        double timeScale = 1.0;  // real seconds per simulated second
        QList<double> dumpsAt;   // simulated seconds from the first login
        double downFor = 60.0;   // simulated seconds each dump lasts
    };

    // The fastest the simulated second may run in real time (time scale 0 or
    // close to it): the events must not flood their receivers.
    static constexpr int minTickMs = 10;

    explicit SimRing(const Options &options, QObject *parent = nullptr);

    void start();
    // The current at simulated second t: the nominal current with a slow
    // drift of a few tenths of a mA, and almost nothing during a dump.
    double currentAt(double t) const;
    static QString valueText(double mA);

private:
    void tick();
    void handleLine(const QByteArray &line);
    bool dumping(double t) const;

    Options opt;
    StarsNode node;
    QTimer ticker;
    qint64 seconds = 0; // simulated seconds since the first login
};
