#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include "durationmodel.h"

#include <optional>

// A stand-in for the beamline's measurement program: logs in to the STARS
// server as a node, takes remote commands on its "remote" channel and reports
// the simulated moves and measurements as events to System.
class SimTarget : public QObject
{
    Q_OBJECT

public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 6057;
        QString name = QStringLiteral("Zoltrec");
        QString keyFile;
        double timeScale = 1.0;
        QString transcript;
        QList<int> failStart; // these Starts fail, counted from 1
        int failMove = 0;  // the n-th MoveSHolderTo fails (0: never)
        bool hangMove = false;
    };

    explicit SimTarget(const Options &options, QObject *parent = nullptr);
    ~SimTarget() override;

    bool openTranscript(QString *error);
    void start();

private:
    enum class State { Offline, AwaitChallenge, AwaitAcceptance, Ready };

    // One received command, split the way the sender built it.
    struct Command {
        QString from;      // the asker, answered as is
        QString to;        // as addressed; answers go out from it
        QString channel;
        QString name;
        QString paramText; // everything after the name
        QStringList params;
    };

    void connectToServer();
    void lostConnection();
    void readLines();
    void sendKey(const QByteArray &challengeLine);
    void handleLine(const QByteArray &line);
    void handleRemote(const Command &c);
    void answer(const Command &c, const QString &text);
    void badArgument(const Command &c, const QString &reason);
    void sendEvent(const QString &event);
    void writeLine(const QByteArray &line);
    void record(char direction, const QByteArray &line);
    void runFor(QTimer &timer, double seconds);
    bool busy() const;
    double scanSeconds() const;
    int standardType() const;
    int standardBlockCount() const;

    void moveMono(const Command &c);
    void moveHolder(const Command &c);
    void measureDark(const Command &c);
    void startScan(const Command &c);

    Options opt;
    QTcpSocket socket;
    QTimer retryTimer;
    QFile transcript;
    State state = State::Offline;
    bool reportedUnreachable = false;

    // How long each simulated action takes, before the time scale.
    const DurationModel model;

    // What the simulated instrument was told.
    bool quickMode = false;
    int measType = 0;
    bool userBlocks = false;
    int blockNum = 1;
    QMap<int, double> measTimes;                   // SetMeasTime, by block
    QMap<int, DurationModel::Block> userBlockDefs; // SetBlock, by block
    std::optional<double> darkTime;                // SetMeasDarkTime
    std::optional<double> energyKeV;               // where the monochromator was last sent
    int starts = 0;
    int moves = 0;

    // One timer per axis: a new command for a busy axis takes over its
    // move, so every command gets exactly one end of its wait.
    QTimer monoTimer;
    QTimer changerTimer;
    QTimer darkTimer;
    QTimer scanTimer;
    bool changerFails = false;
    QString changerTarget;
    bool scanQuick = false;
};
