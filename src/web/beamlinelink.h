#pragma once

#include "beamline.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

// What the web view knows of one beamline's Pravix from the wire: the run
// state it publishes, when it was last heard, the prompts it says wait, and
// its last events.
struct BeamlineLive {
    struct Event {
        QDateTime at;
        QString text;
    };
    struct Prompt {
        int entry = 0;
        QString kind;
        QDateTime since;
    };
    bool connected = false;       // logged in to the STARS server
    bool present = false;         // Pravix's node is on the server
    QString state = QStringLiteral("idle");   // idle, running, stopped, error
    int entry = 0;                // from 1; 0 before any
    int count = 0;
    int prompts = 0;
    QDateTime end;
    QString stage;
    QString error;                // of the last run that ended with one
    QDateTime lastHeard;          // any line from Pravix's node
    QDateTime lastHeartbeat;
    QList<Prompt> openPrompts;    // from the wire, oldest first
    QList<Event> events;          // the last 20, oldest first
};

// Follows one beamline's Pravix over STARS as a node of its own: calls flgon
// for Pravix's node, asks GetRunState every second and watches the
// heartbeat. A lost server is tried again every few seconds.
class BeamlineLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxEvents = 20;

    explicit BeamlineLink(const BeamlineConfig &config, QObject *parent = nullptr);
    ~BeamlineLink() override;

    const BeamlineConfig &config() const { return cfg; }
    const BeamlineLive &live() const { return now; }
    // No heartbeat (nor any other line) for three heartbeat intervals, or
    // Pravix is not on the server, or the server is lost.
    bool isGone() const;
    // Seconds since Pravix was last heard; -1: never.
    double heardAgoSeconds() const;

    void start();
    // Sends a command to Pravix's node ("Stop", "StopAfterEntry ...").
    bool sendToPravix(const QByteArray &command);

signals:
    // Anything shown changed; event is the wire event that did it (empty for
    // an answer or a change of connection).
    void changed(const QString &event);

private:
    enum class Phase { Off, Challenge, Login, Up };

    void connectNow();
    void readLines();
    void handle(const QByteArray &line);
    void fromPravix(const QByteArray &body);
    void systemAnswer(const QByteArray &body);
    void runStateAnswer(const QByteArray &text);
    void addEvent(const QString &text);
    void lost();
    void send(const QByteArray &text);

    BeamlineConfig cfg;
    BeamlineLive now;
    QTcpSocket socket;
    QTimer retry;
    QTimer poll;
    QTimer goneCheck;
    QElapsedTimer sinceStart;
    Phase phase = Phase::Off;
    bool wasGone = false;
};
