#pragma once

#include "exec.h"
#include "nightplan.h"
#include "notifier.h"
#include "runplan.h"
#include "runsession.h"
#include "runstatepublisher.h"
#include "schedulestore.h"
#include "settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

// A run of a schedule against our own STARS server and the simulated
// measurement program on loopback, as the window makes it: the same run
// session, every prompt acknowledged at once. The helpers get a free port and
// a temporary key folder with fresh keys for both nodes. Used by --rehearse;
// tests drive it in-process too.
class Rehearsal : public QObject
{
    Q_OBJECT

public:
    struct Options {
        QString serverProgram;
        QString simProgram;
        QString ringProgram;      // sim-ring, for a beam dump
        double timeScale = 0;
        QString nodeName = Settings().nodeName;
        QString targetName = Settings().targetName;
        QStringList initCmdsOnStars;
        QStringList initCmdsOnTarget;
        bool publishRunState = false;
        QStringList notifyCommand;
        // Nodes whose remote stops the rehearsed run takes (REMOTE_CONTROL_NODES).
        QStringList remoteControlNodes;
        QStringList simArgs;      // more arguments for sim-target (faults, for tests)
        int helperStartMs = 10000;
        // The history database the rehearsal is recorded into; none when empty.
        QString historyFile;
        // The night's policies, from the configuration; the faults below
        // turn on the ones they need.
        NightPolicy night;
        // Faults to rehearse, in simulated seconds (-1: none): sim-ring loses
        // the beam for beamDownFor seconds (BEAM_CURRENT), sim-target is
        // killed and started again (RETAKE_ON_TARGET_RESTART).
        double beamDumpAt = -1;
        double beamDownFor = 60;
        double targetRestartAt = -1;
        // The data check of each scan; off unless its folder is set (the
        // simulator then needs --data-dir in simArgs), or:
        QualitySettings quality;
        // set (as the configuration's DATA_DIR sets it), the simulator writes
        // into a folder of the rehearsal's own, which is checked in place of
        // quality.dataDir: a rehearsal never writes into the beamline's DATA_DIR.
        bool ownDataFolder = false;
        // The simulated clock's start (invalid: now) and the operator's
        // hours: the prompts met after the leave time are counted.
        QDateTime start;
        OperatorHours hours;
    };

    // Exit codes of run(), also those of --rehearse.
    enum Result { Finished = 0, StoppedWithError = 1, HelperFailed = 2 };

    // The options from the configuration store (node names, start-up lines,
    // PUBLISH_RUN_STATE, NOTIFY_CMD); the programs and scale stay empty.
    static Options optionsFromConfig();
    // stars-server and sim-target: the environment's PRAVIX_STARS_SERVER /
    // PRAVIX_SIM_TARGET, else next to this program's build tree
    // (<dir>/tools/NAME/NAME, <dir>/NAME), else PATH. Empty when not found;
    // looked lists where it looked.
    static QString findHelper(const QString &name, QStringList *looked = nullptr);
    // A node name the server and the key folder can take: no blanks, dots,
    // ">" or path separators.
    static bool isNodeName(const QString &name);

    Rehearsal(const Options &options, QTextStream &out);
    ~Rehearsal() override;

    // Makes the keys, starts the server, logs in, starts the simulator and
    // waits until it is found. False with error() saying which part failed
    // and why.
    bool open();
    QString error() const { return errorText; }

    // Runs the entries to their end; prints the run, the transcript and the
    // summary. Returns a Result.
    int run(const QList<ScheduleEntry> &entries, const QString &file);

    QString keyDir() const { return dir.path(); }
    quint16 serverPort() const { return port; }
    // Commands the simulator received on its remote channel, in order.
    QStringList transcript() const;

    // Called by run() once the helpers are up, before the run starts.
    std::function<void()> beforeRun;

    RunSession *session() { return &runSession; }
    // Prompts the run met at or after the leave time, in simulated time.
    int promptsAfterLeave() const { return promptsAfter; }

private:
    // The simulator's data files, when the check is on and the options name no folder.
    QTemporaryDir simData;
    Options opt;
    RunSession runSession;

public:
    RunStatePublisher &publisher;
    Notifier &notifier;

private:
    bool makeKeys();
    bool startHelper(QProcess &p, const QString &what, const QString &program, const QStringList &args,
                     const QString &marker, QString *line);
    bool waitFor(const std::function<bool()> &done, int ms);
    void prompt(const QString &msg, PromptType type);
    void helperLost(const QString &why);
    void checkStall();
    void finishRun(int result);
    void closeClient();
    bool startSim();
    void restartTarget();
    void reportPolicies();

    QTextStream &out;
    QString errorText;
    QTemporaryDir dir;
    QProcess server;
    QProcess sim;
    QProcess ring;
    QStringList simArgs;
    quint16 port = 0;
    QString transcriptPath;

    StarsClient &stars;
    QList<ScheduleStore::Id> runIds;

    bool targetReady = false;
    bool flgonAnswered = false;
    bool running = false;
    int result = -1;
    QSet<int> entriesRun;
    int promptsSeen = 0;
    int promptsAfter = 0;
    RunPlan runPlan;
    QElapsedTimer runClock;
    // What the policies did.
    QStringList policyLines;
    // The data check's verdicts, by name ("good", "bad", ...).
    QMap<QString, int> verdicts;
    int retakeCount = 0;
    int failedCount = 0;
    int beamLosses = 0;
    int targetRestarts = 0;
    int openPrompts = 0;
    int currentEntry = 0;
    QString currentStage;
    QElapsedTimer sinceProgress;
    qint64 stallLimitMs = 15000;
};
