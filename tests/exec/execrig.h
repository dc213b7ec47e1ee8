#pragma once

#include "exec.h"
#include "starsclient.h"
#include "targetlink.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// The test's stand-in for the main window: a real stars-server, sim-target as
// the measurement program, a Stars client logged in as Orvex, and an executor
// in its own thread whose setters are fed from the target's events through
// the same TargetLink the window uses.
class ExecRig : public QObject
{
    Q_OBJECT
    // First in, last out: the executor must never outlive its thread object.
    QThread thread;

public:
    // stackSize: of the executor's thread in bytes, 0 for the system's default.
    explicit ExecRig(uint stackSize = 0);
    ~ExecRig() override;

    // Starts server, client and simulator; false with a reason in error.
    bool open(const QStringList &simArgs = {});
    QString error;

    // Waits until finished has count reports.
    bool waitFinished(int count, int timeoutMs);

    // Kills the simulator (SIGKILL) and starts it again with the same
    // arguments: the measurement program restarts.
    bool restartSim();

    // Remote commands the simulator received so far, in order.
    QStringList commands() const;

    Exec exec;
    StarsClient stars;
    TargetLink link;

    // What the executor told the world, recorded on this thread.
    QList<bool> finished;
    QList<int> executing;
    QStringList prompts;
    QList<int> promptTypes;
    QStringList logLines;
    // The status the executor reported, as the panel would show it.
    QMap<ExecFlag, bool> flags;
    QString errMsg;
    QString errRemoteMsg;
    // Waits the executor doubts, and stall warnings, as it reported them.
    QStringList doubts;
    QStringList stalls;
    bool lit(ExecFlag f) const { return flags.value(f); }
    // Retakes as "position/attempt/reason", entries given up, run summaries.
    QStringList retakes;
    QList<int> failed;
    QStringList failReasons;
    QStringList summaries;

    // Acknowledge every prompt at once, as an operator who is always there.
    bool autoOk = true;
    // Target events to hold back (each name once per entry in the list).
    QStringList dropEvents;

    // Calls a slot of the executor in its thread.
    template <typename F>
    void call(F f)
    {
        QMetaObject::invokeMethod(&exec, f, Qt::QueuedConnection);
    }
    void ok(PromptType t);

signals:
    // finished got one more report.
    void reported();

private:
    void onEvent(const AMsg &m);
    bool startProcess(QProcess &p, const QString &program, const QStringList &args,
                      const QString &marker, QString *line);

    QTemporaryDir dir;
    QString transcript;
    QStringList simArguments;
    QProcess server;
    QProcess sim;
};
