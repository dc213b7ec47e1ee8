#pragma once

#include "recordtarget.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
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
    enum Outcome { Finished = 0, Stopped = 1, Error = 2, Interrupted = 3 };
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

    // Recording, each call stamped with the time it is made. Calls before a
    // successful open() are not kept.
    void runStarted(const QString &scheduleFile, bool resumed = false);
    void entryStarted(int position, const QStringList &fieldList, const QString &similarityKey);
    void stageStarted(int position, int stage, const QString &stageName);
    void entryError(int position, const QString &errorText);
    void entryEnded(int position, Outcome outcome, const QString &errorText = QString());
    void promptRaised(int kind, const QString &text);
    void promptAcknowledged(int kind);
    void commandSent(const QString &line);
    void eventReceived(const QString &line);
    void runEnded(Outcome outcome);

    // Waits up to timeoutMs for the worker to write what is queued; true
    // when all of it is in the database.
    bool flush(int timeoutMs = 2000);

    // Durations in seconds of finished entries with this similarity key,
    // newest first. Any thread; opens a connection of its own per call.
    QList<double> durations(const QString &similarityKey, int limit) const;
    QHash<QString, QList<double>> durations(const QStringList &similarityKeys, int limit) const;

    static QString outcomeName(Outcome outcome);

signals:
    void recordingOff(const QString &reason);
    void recordingOn();

private:
    void enqueue(RecordOp &&op);

    RecordTarget recordTarget;
    QString openError;
    QString connectionName;
    int batchMs = 200;
    int retryMs = 5000;
    std::shared_ptr<RecordQueue> queue;
    QThread thread;
    RecordWorker *worker = nullptr;
    std::atomic<bool> runOpen{false};
};
