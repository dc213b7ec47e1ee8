#pragma once

#include "recordquery.h"
#include "recordtarget.h"
#include "recordtypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>

class RecordWorker;
struct RecordOp;
struct RecordQueue;

// The durable record of every run: runs, executed entries with their stage
// times, prompts and the wire transcript, written to SQLite or PostgreSQL as
// things happen. The recording calls may come from any thread and never
// wait for the database: they queue the call for a worker thread, which
// commits in batches several times a second. When the database fails the
// run goes on; recordingOff() says so once, recordingOn() when it works again.
class RunRecord : public QObject
{
    Q_OBJECT
public:
    // "interrupted": closed by the operator during the run, or SIGTERM/SIGINT;
    // "failed": an entry given up after its retakes; "retaken": an attempt
    // measured again; "abandoned": a run whose resume was declined.
    enum Outcome {
        Finished = RecordOutcome::Finished,
        Stopped = RecordOutcome::Stopped,
        Error = RecordOutcome::Error,
        Interrupted = RecordOutcome::Interrupted,
        Failed = RecordOutcome::Failed,
        Retaken = RecordOutcome::Retaken,
        Abandoned = RecordOutcome::Abandoned,
    };
    Q_ENUM(Outcome)

    explicit RunRecord(QObject *parent = nullptr);
    ~RunRecord() override;

    // Starts recording into the database HISTORY_DB names (empty: the
    // default SQLite file). False, with the reason in lastError(), when the
    // value cannot be used; a database that cannot be reached is reported
    // through recordingOff() instead and retried.
    bool open(const QString &historyDb);
    bool isOpen() const { return worker != nullptr; }
    QString lastError() const { return openError; }
    RecordTarget target() const { return recordTarget; }
    // True once the database turned out to be of a newer schema: it is then
    // only read, and the recording calls do nothing.
    bool isReadOnly() const;

    // How often the worker commits, and how long it waits before trying a
    // failed database again; set before open().
    void setBatchInterval(int ms) { batchMs = ms; }
    void setRetryInterval(int ms) { retryMs = ms; }
    // Where records go that the database cannot take at the end (default:
    // RecordTarget::defaultSpillPath()); set before open().
    void setSpillPath(const QString &path) { spillPath = path; }
    QString spillFile() const { return spillPath; }
    // How long the end waits for the record before what is left is spilled.
    void setCloseTimeout(int ms) { closeMs = ms; }
    // The end of recording: what is queued is written, or what the database
    // does not take within timeoutMs (-1: the close timeout) goes to the
    // spill file. Once; the destructor does it when nobody did.
    void close(int timeoutMs = -1);

    // Recording, each call stamped with the time it is made. Calls before a
    // successful open() are not kept.
    void runStarted(const QString &scheduleFile, bool resumed = false);
    // A run starts or resumes with its whole schedule. The file's hash is
    // worked out on the record's thread when schedule.hash is empty.
    // timeScale: the simulator's time scale, -1 when not known (real time).
    // resumedFrom: the run it resumes after the program's own end (0: the
    // run before, when resumed).
    void runStarted(const RecordedSchedule &schedule, bool resumed, double timeScale = -1, qint64 resumedFrom = 0);
    // Written at once, not with the next batch: a kill just after must find it.
    void entryStarted(int position, const QStringList &fieldList, const QString &similarityKey);
    void stageStarted(int position, int stage, const QString &stageName);
    void entryError(int position, const QString &errorText);
    void entryEnded(int position, Outcome outcome, const QString &errorText = QString());
    void promptRaised(int kind, const QString &text);
    void promptAcknowledged(int kind);
    void commandSent(const QString &line);
    void eventReceived(const QString &line);
    void runEnded(Outcome outcome);
    // The entry's attempt ended without a result and it is measured again.
    void entryRetaken(int position, const QString &reason);
    // The ring current fell below its floor, and came back.
    void beamLost(double currentMa);
    void beamBack();
    // The newest beam loss spoiled the entry's current attempt.
    void beamSpoiled(int position);
    // The data check of an attempt (0: the entry's current one).
    void dataChecked(int position, int attempt, const DataQualityRecord &quality);
    // The operator declined to resume this run.
    void markAbandoned(qint64 runId);

    // Measured durations, from the record's own thread, never waiting: what
    // is cached now (nothing for a key not read yet). Keys not cached are
    // asked for, and durationsChanged() says when they are in.
    QHash<QString, QList<double>> cachedDurations(const QStringList &similarityKeys);
    void requestDurations(const QStringList &similarityKeys);
    // Reads the newest run on the record's thread; newestRunRead() answers.
    void requestNewestRun();

    // Waits up to timeoutMs for the worker to write what is queued; true
    // when all of it is in the database (after close(): when all of it went in).
    bool flush(int timeoutMs = 2000);

    // Durations in seconds of finished entries with this similarity key,
    // newest first. Any thread; opens a connection of its own per call, so
    // never on the GUI thread: use cachedDurations() there.
    QList<double> durations(const QString &similarityKey, int limit) const;
    QHash<QString, QList<double>> durations(const QStringList &similarityKeys, int limit) const;

    static QString outcomeName(Outcome outcome);
    // SHA-256 of a regular file's contents (hex); empty for anything else
    // and for files over 64 MiB.
    static QString fileHash(const QString &path);

signals:
    // reason names the database: the path, or host and database.
    void recordingOff(const QString &reason);
    void recordingOn();
    // Recording works again after it was off; text says so in one line.
    void recordingAgain(const QString &text);
    void durationsChanged();
    void newestRunRead(bool found, const RecordQuery::NewestRun &run);
    // Records kept in the spill file at the last end went into the database.
    void spillImported(const QString &text);

private:
    void enqueue(RecordOp &&op);

    RecordTarget recordTarget;
    QString openError;
    QString connectionName;
    int batchMs = 200;
    int retryMs = 5000;
    QString spillPath = RecordTarget::defaultSpillPath();
    int closeMs = 3000;
    bool wasOff = false;
    std::shared_ptr<RecordQueue> queue;
    QThread *thread = nullptr;
    RecordWorker *worker = nullptr;
    std::atomic<bool> runOpen{false};
    bool endedWritten = false;
};
