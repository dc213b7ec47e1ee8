/*
 * Turns the ring-current node's readings and presence into three states: Present, Lost and
 * Settling. value() parses each reading: one below the floor moves to Lost, and from Lost one at
 * or above the floor moves to Settling and starts the settle timer, which ends in Present and
 * beamSettled(). absent() handles a node the server no longer has; during a hold the nodeGone
 * timer bounds the wait. setState() is the only place the state changes, and it stops whichever
 * timer the new state no longer needs.
 */
#include "beamwatch.h"

#include "starsclient.h"

#include <algorithm>
#include <cmath>

BeamWatch::BeamWatch(StarsClient *client, QObject *parent)
    : QObject(parent), client(client)
{
    settle.setSingleShot(true);
    // A timeout that arrives after the state has already moved on is ignored.
    connect(&settle, &QTimer::timeout, this, [this] {
        if (state != Settling)
            return;
        setState(Present);
        emit beamSettled(lastMa);
    });    nodeGone.setSingleShot(true);
    // The away time ran out. absentSaid keeps the absence from being said again until the node
    // reconnects or sends a value. beamSettled(-1) carries no reading, which the session shows as
    // "counts as present".
    connect(&nodeGone, &QTimer::timeout, this, [this] {
        if (state == Present)
            return;
        absentSaid = true;
        setState(Present);
        emit nodeAbsent(tr("The ring current node %1 has been away for %2 s during the hold; "
                           "the run goes on without it.")
                                .arg(opt.node)
                                .arg(opt.nodeLostSeconds));
        emit beamSettled(-1);
    });
}

void BeamWatch::loggedIn()
{
    if (!enabled())
        return;
    // Asks for the node's events and also for its value right away, so a reading comes without
    // waiting for a change.
    client->sendCmd(QString(), QStringLiteral("System"), QStringLiteral("flgon %1").arg(opt.node));
    client->sendCmd(QString(), opt.node, QStringLiteral("GetValue"));
}

void BeamWatch::setState(State s)
{
    // Compares before and after, so waitingChanged fires only on a flip to or from Present. Lost
    // to Settling emits nothing.
    const bool was = waitingForBeam();
    state = s;
    if (s != Settling)
        settle.stop();
    if (s == Present)
        nodeGone.stop();
    if (was != waitingForBeam())
        emit waitingChanged(waitingForBeam());
}

void BeamWatch::anyEvent(const AMsg &msg)
{
    if (!enabled() || msg.from != opt.node)
        return;
    // A leading underscore is dropped before matching: the default "_ChangedValue" matches
    // messages named "ChangedValue".
    const QString name = opt.event.startsWith(QLatin1Char('_')) ? opt.event.mid(1) : opt.event;
    if (msg.msg == name) {
        value(msg.firstParam);
    } else if (msg.msg == QLatin1String("Connected")) {
        // Back on the server: a later absence may be said again.
        absentSaid = false;
        client->sendCmd(QString(), opt.node, QStringLiteral("GetValue"));
    } else if (msg.msg == QLatin1String("Disconnected")) {
        absent(tr("The ring current node %1 left the STARS server; the beam counts as present.").arg(opt.node));
    }
}

void BeamWatch::anyAns(const AMsg &msg)
{
    if (!enabled())
        return;
    // An "Er:" answer from either sender means the node is unknown. A plain answer from System
    // carries no value and is ignored.
    if (msg.msg == QLatin1String("GetValue") && (msg.from == opt.node || msg.from == QLatin1String("System"))) {
        if (msg.firstParam.startsWith(QLatin1String("Er:")))
            absent(tr("The ring current node %1 is not on the STARS server (%2); the beam counts as present.")
                           .arg(opt.node, msg.paramText.trimmed()));
        else if (msg.from == opt.node)
            value(msg.firstParam);
    } else if (msg.from == QLatin1String("System") && msg.msg == QLatin1String("listnodes")
               && !msg.params.contains(opt.node)) {
        absent(tr("The ring current node %1 is not on the STARS server; the beam counts as present.").arg(opt.node));
    }
}

void BeamWatch::absent(const QString &why)
{
    // With nodeLostSeconds 600 and timeScale 0.1, the hold lasts 60000 ms at most. The timer
    // starts once, not on every absence report.
    if (state != Present) {
        // The last value said the beam was down (or not settled): the hold
        // stays, and the current must settle again once the node is back.
        if (state == Settling)
            setState(Lost);
        if (!nodeGone.isActive()) {
            const double ms = opt.nodeLostSeconds * 1000 * timeScale;
            nodeGone.start(int(std::clamp(ms, 0.0, 86400000.0)));
            emit nodeAbsent(tr("The ring current node %1 is away during the hold; the run holds until it is "
                               "back and the current has settled, or for %2 s.")
                                    .arg(opt.node)
                                    .arg(opt.nodeLostSeconds));
        }
        return;
    }
    // Outside a hold, the absence is said only once.
    if (absentSaid)
        return;
    absentSaid = true;
    emit nodeAbsent(why);
}

void BeamWatch::value(const QString &text)
{
    bool ok = false;
    const double mA = text.trimmed().toDouble(&ok);
    // Text that is not a finite number leaves the state and lastMa untouched.
    if (!ok || !std::isfinite(mA))
        return;
    lastMa = mA;
    absentSaid = false;
    nodeGone.stop();
    // Repeated low readings while Lost are silent. A low reading while Settling cancels the settle
    // and emits beamLost again.
    if (mA < opt.minMa) {
        if (state == Lost)
            return;
        setState(Lost);
        emit beamLost(mA);
        return;
    }
    // Later good readings during Settling do not restart the timer. With minMa 300, a reading of
    // 301 after Lost and settleSeconds 120 gives 120000 ms.
    if (state != Lost)
        return;
    setState(Settling);
    emit beamReturned(mA);
    const double ms = opt.settleSeconds * 1000 * timeScale;
    settle.start(int(std::min(ms, 86400000.0)));
}
