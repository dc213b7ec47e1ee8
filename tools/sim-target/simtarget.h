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
#include "simdata.h"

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
        QString dataDir;               // where each scan's data file goes; empty: none written
        SimFaults faults;              // by holder position or data file name
        quint32 seed = 1;
        QList<int> fluoModes = {2, 3}; // SelectXafsMeasMode codes that mean fluorescence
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
    // The answer to GetMeasState.
    QString measState() const;
    // A command that would change or move under the scan under way.
    void refuseDuringScan(const Command &c);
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
    void endScan();
    QList<SimBlock> scanBlocks() const;
    QString dataFileName();
    void prepareDataFile();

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
    QMap<int, std::pair<double, double>> userBlockRanges; // SetBlock's start and end, in the block unit
    int blockUnit = 0;
    int atomicNumber = 29;
    int edgeIndex = 0;
    int measModeCode = 0;
    QString fileName;                              // SetXafsFileName, as given
    QString comment;
    QString holder;                                // where the sample changer was last sent
    QMap<QString, int> autoNames;                  // the last number given to each prefix
    QString dataPart;                              // the scan's file while it is measured
    QString dataFinal;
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
