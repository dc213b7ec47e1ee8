/*
 * Each recording call is turned into a RecordOp, time-stamped on the caller's thread and appended
 * to a shared RecordQueue under its mutex. A RecordWorker on its own QThread takes the queued
 * calls and writes them into the database. open() parses the target, starts the thread and
 * forwards the worker's signals to this object through queued connections. close() asks the worker
 * to write its last batch and stop, and waits a bounded time; if the worker does not finish, the
 * unwritten calls go to the spill file and the thread is left running. Duration and newest-run
 * requests only set flags in the queue and nudge the worker with writeNow, and flush() waits on
 * the queue's condition until the worker has tried every call queued so far.
 */
#include "runrecord.h"

#include "recorddebug.h"
#include "recordworker.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <vector>

namespace {

// Pre-incremented, so the first name built ends in 1 and every later name ends in a new number.
QAtomicInteger<quint32> connectionCounter;

// Record threads the end gave up waiting for: they are left to the process's
// end, and kept here so that they stay owned (and the leak checker agrees).
std::vector<std::pair<QThread *, RecordWorker *>> &abandonedWorkers()
{
    // Allocated once and never deleted, so the list is not destroyed at static teardown while
    // abandoned threads may still be running.
    static auto *list = new std::vector<std::pair<QThread *, RecordWorker *>>;
    return *list;
}

QString newConnectionName(const char *role)
{
    // For example, if the counter stands at 1, the role "durations" gives a name ending in
    // ".durations.2".
    return QStringLiteral("pravix.record.%1.%2").arg(QLatin1String(role)).arg(++connectionCounter);
}

} // namespace

namespace RecordOutcome {

// Any value not listed, including one out of range, is named "error".
QString name(int outcome)
{
    switch (outcome) {
    case Finished: return QStringLiteral("finished");
    case Stopped: return QStringLiteral("stopped");
    case Interrupted: return QStringLiteral("interrupted");
    case Failed: return QStringLiteral("failed");
    case Retaken: return QStringLiteral("retaken");
    case Abandoned: return QStringLiteral("abandoned");
    default: return QStringLiteral("error");
    }
}

} // namespace RecordOutcome

RunRecord::RunRecord(QObject *parent)
    : QObject(parent), queue(std::make_shared<RecordQueue>())
{
    // Registered so that NewestRun can be carried by the queued newestRunRead connection between
    // threads.
    qRegisterMetaType<RecordQuery::NewestRun>();
}

RunRecord::~RunRecord()
{
    close();
}

void RunRecord::close(int timeoutMs)
{
    // Returns at once if the record was never opened or was already closed, so calling close twice
    // does no harm.
    if (!worker)
        return;
    // Nothing recorded from here on has anywhere to go.
    queue->accepting = false;
    // The last batch is written and the connection closed on the worker's
    // own thread. The end waits for it a bounded time: a database that
    // hangs must not keep the program alive.
    RecordWorker *w = worker;
    // Posted to the worker's thread, so it runs after any writeNow calls already queued there;
    // quit() stops that thread's event loop once shutdown() returns.
    QMetaObject::invokeMethod(
        worker,
        [w] {
            w->shutdown();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // A negative timeout means closeMs. When the wait succeeds, endedWritten is true only if every
    // appended call was written and nothing was spilled; flush() reports this value after close.
    if (thread->wait(QDeadlineTimer(timeoutMs >= 0 ? timeoutMs : closeMs))) {
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            endedWritten = !queue->spilled && queue->written >= queue->appended;
        }
        delete worker;
        delete thread;
        worker = nullptr;
        thread = nullptr;
        return;
    }
    // Still held up in the database: what it has not written goes to the
    // spill file from here, and the thread is left to the process's end.
    QList<RecordOp> ops;
    RecordCursor cursor;
    bool toSpill = false;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        // Setting spilled also tells the still-running worker to write nothing more, so the same
        // calls never reach both the database and the spill file. The worker's unwritten calls
        // come first because it took them from the queue before the calls still queued there.
        if (!queue->spilled) {
            queue->spilled = true;
            toSpill = true;
            ops = queue->unwritten + queue->ops;
            cursor = queue->unwrittenCursor;
        }
    }
    qCWarning(lcRecord).noquote() << "the record did not end within" << (timeoutMs >= 0 ? timeoutMs : closeMs)
                                  << "ms";
    // Spilled after the lock is released, so callers waiting on the mutex are not held up by file
    // I/O.
    if (toSpill)
        RecordWorker::spill(spillPath, recordTarget, cursor, ops);
    // Kept rather than deleted, because Qt treats deleting a QThread that is still running as an
    // error.
    abandonedWorkers().emplace_back(thread, worker);
    worker = nullptr;
    thread = nullptr;
}

bool RunRecord::open(const QString &historyDb)
{
    // Only one worker per RunRecord; a second open fails and sets openError.
    if (worker) {
        openError = tr("the run record is already open");
        return false;
    }
    QString error;
    const std::optional<RecordTarget> t = RecordTarget::parse(historyDb, &error);
    if (!t) {
        openError = error;
        qCWarning(lcRecord).noquote() << error;
        return false;
    }
    recordTarget = *t;
    connectionName = newConnectionName("writer");
    qCInfo(lcRecord).noquote() << "recording runs in" << recordTarget.describe();

    // Set before the thread starts, so calls made right after open() are queued and written once
    // the worker starts.
    queue->accepting = true;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("RunRecord"));
    worker = new RecordWorker(queue, recordTarget, connectionName, batchMs, retryMs, spillPath);
    // Moved before the thread starts, so the worker's slots run on the record thread; the handlers
    // below run on this object's thread because the connections are queued.
    worker->moveToThread(thread);
    connect(worker, &RecordWorker::recordingOff, this, [this](const QString &reason) {
        // wasOff makes recordingAgain fire only on a return after an outage, never on the first
        // recordingOn.
        wasOff = true;
        emit recordingOff(reason);
    }, Qt::QueuedConnection);
    connect(worker, &RecordWorker::recordingOn, this, [this] {
        if (wasOff)
            emit recordingAgain(tr("Recording again in %1.").arg(recordTarget.describe()));
        wasOff = false;
        emit recordingOn();
    }, Qt::QueuedConnection);
    connect(worker, &RecordWorker::durationsRead, this, &RunRecord::durationsChanged, Qt::QueuedConnection);
    connect(worker, &RecordWorker::newestRunRead, this, &RunRecord::newestRunRead, Qt::QueuedConnection);
    connect(worker, &RecordWorker::spillImported, this, &RunRecord::spillImported, Qt::QueuedConnection);
    connect(thread, &QThread::started, worker, &RecordWorker::start);
    thread->start();
    return true;
}

bool RunRecord::isReadOnly() const
{
    // Before open() and after close() the worker is null, so this returns false then.
    return worker && !queue->accepting.load();
}

void RunRecord::enqueue(RecordOp &&op)
{
    // A relaxed check without the mutex: a call racing with close() may still be queued, but the
    // worker's last batch or the spill file takes it.
    if (!queue->accepting.load(std::memory_order_relaxed))
        return;
    // Stamped before the mutex is taken, so the time is when the call was made, not when the lock
    // was acquired.
    op.at = QDateTime::currentMSecsSinceEpoch();
    std::unique_lock<std::mutex> lock(queue->mutex);
    // Only wire lines are given up when the worker cannot keep up.
    if (op.isLine() && queue->ops.size() >= queue->maxQueued) {
        ++queue->droppedLines;
        return;
    }
    queue->ops.append(std::move(op));
    ++queue->appended;
}

void RunRecord::runStarted(const QString &scheduleFile, bool resumed)
{
    runOpen = true;
    RecordOp op;
    op.kind = RecordOp::RunStarted;
    op.text = scheduleFile;
    op.number = resumed ? 1 : 0;
    enqueue(std::move(op));
}

void RunRecord::runStarted(const RecordedSchedule &schedule, bool resumed, double timeScale, qint64 resumedFrom)
{
    runOpen = true;
    RecordOp op;
    op.kind = RecordOp::RunStarted;
    op.text = schedule.file;
    op.number = resumed ? 1 : 0;
    op.schedule = schedule;
    // Any negative time scale is stored as -1, meaning not known.
    op.value = timeScale >= 0 ? timeScale : -1;
    op.id = resumedFrom;
    enqueue(std::move(op));
}

void RunRecord::entryStarted(int position, const QStringList &fieldList, const QString &similarityKey)
{
    RecordOp op;
    op.kind = RecordOp::EntryStarted;
    op.number = position;
    op.fields = fieldList;
    op.text2 = similarityKey;
    enqueue(std::move(op));
    // Asks for an immediate write, so the entry row does not wait for the next batch.
    if (worker)
        QMetaObject::invokeMethod(worker, &RecordWorker::writeNow, Qt::QueuedConnection);
}

void RunRecord::entryRetaken(int position, const QString &reason)
{
    RecordOp op;
    op.kind = RecordOp::EntryRetaken;
    op.number = position;
    op.text = reason;
    enqueue(std::move(op));
}

void RunRecord::beamLost(double currentMa)
{
    RecordOp op;
    op.kind = RecordOp::BeamLost;
    op.value = currentMa;
    enqueue(std::move(op));
}

void RunRecord::beamBack()
{
    RecordOp op;
    op.kind = RecordOp::BeamBack;
    enqueue(std::move(op));
}

void RunRecord::beamSpoiled(int position)
{
    RecordOp op;
    op.kind = RecordOp::BeamSpoiled;
    op.number = position;
    enqueue(std::move(op));
}

void RunRecord::dataChecked(int position, int attempt, const DataQualityRecord &quality)
{
    RecordOp op;
    op.kind = RecordOp::DataChecked;
    op.number = position;
    op.number2 = attempt;
    op.quality = quality;
    enqueue(std::move(op));
}

void RunRecord::markAbandoned(qint64 runId)
{
    RecordOp op;
    op.kind = RecordOp::MarkAbandoned;
    op.id = runId;
    enqueue(std::move(op));
    if (worker)
        QMetaObject::invokeMethod(worker, &RecordWorker::writeNow, Qt::QueuedConnection);
}

// Returns only the durations already cached; keys not cached are requested in the background, and
// durationsChanged announces when they have been read. Each missing key is listed once, even if it
// is given twice.
QHash<QString, QList<double>> RunRecord::cachedDurations(const QStringList &similarityKeys)
{
    QHash<QString, QList<double>> out;
    QStringList missing;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        for (const QString &key : similarityKeys) {
            const auto it = queue->durations.constFind(key);
            if (it != queue->durations.cend())
                out.insert(key, *it);
            else if (!missing.contains(key))
                missing << key;
        }
    }
    if (!missing.isEmpty())
        requestDurations(missing);
    return out;
}

void RunRecord::requestDurations(const QStringList &similarityKeys)
{
    if (!worker || similarityKeys.isEmpty())
        return;
    bool asked = false;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        for (const QString &key : similarityKeys) {
            // Keys already cached or already asked for are skipped, and writeNow is posted only if
            // at least one key is new.
            if (!queue->durations.contains(key) && !queue->durationsAsked.contains(key)) {
                queue->durationsAsked << key;
                asked = true;
            }
        }
    }
    if (asked)
        QMetaObject::invokeMethod(worker, &RecordWorker::writeNow, Qt::QueuedConnection);
}

void RunRecord::requestNewestRun()
{
    if (!worker)
        return;
    {
        std::unique_lock<std::mutex> lock(queue->mutex);
        // The worker answers with newestRunRead once it has read the newest run.
        queue->newestRunAsked = true;
    }
    QMetaObject::invokeMethod(worker, &RecordWorker::writeNow, Qt::QueuedConnection);
}

void RunRecord::stageStarted(int position, int stage, const QString &stageName)
{
    RecordOp op;
    op.kind = RecordOp::StageStarted;
    op.number = position;
    op.number2 = stage;
    op.text = stageName;
    enqueue(std::move(op));
}

void RunRecord::entryError(int position, const QString &errorText)
{
    RecordOp op;
    op.kind = RecordOp::EntryError;
    op.number = position;
    op.text = errorText;
    enqueue(std::move(op));
}

void RunRecord::entryEnded(int position, Outcome outcome, const QString &errorText)
{
    RecordOp op;
    op.kind = RecordOp::EntryEnded;
    op.number = position;
    op.number2 = outcome;
    op.text = errorText;
    enqueue(std::move(op));
}

void RunRecord::promptRaised(int kind, const QString &text)
{
    RecordOp op;
    op.kind = RecordOp::PromptRaised;
    op.number = kind;
    op.text = text;
    enqueue(std::move(op));
}

void RunRecord::promptAcknowledged(int kind)
{
    RecordOp op;
    op.kind = RecordOp::PromptAcknowledged;
    op.number = kind;
    enqueue(std::move(op));
}

void RunRecord::commandSent(const QString &line)
{
    // The transcript belongs to runs; traffic between runs is not kept.
    if (!runOpen.load(std::memory_order_relaxed))
        return;
    RecordOp op;
    op.kind = RecordOp::CommandSent;
    op.text = line;
    enqueue(std::move(op));
}

void RunRecord::eventReceived(const QString &line)
{
    if (!runOpen.load(std::memory_order_relaxed))
        return;
    RecordOp op;
    op.kind = RecordOp::EventReceived;
    op.text = line;
    enqueue(std::move(op));
}

void RunRecord::runEnded(Outcome outcome)
{
    RecordOp op;
    op.kind = RecordOp::RunEnded;
    op.number = outcome;
    enqueue(std::move(op));
    runOpen = false;
    // What finished at real time can feed the plan: read it again when asked.
    std::unique_lock<std::mutex> lock(queue->mutex);
    // Clearing the cache makes the next cachedDurations read from the database again, so durations
    // measured in this run are included.
    queue->durations.clear();
}

bool RunRecord::flush(int timeoutMs)
{
    // After the end: whether all of it went into the database.
    if (!worker)
        return endedWritten;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(queue->mutex);
    // Snapshot of the count at this moment: calls queued later are not waited for.
    const qint64 target = queue->appended;
    if (queue->written >= target)
        return true;
    QMetaObject::invokeMethod(worker, &RecordWorker::writeNow, Qt::QueuedConnection);
    // attempted moves on after every try, written only when the try succeeded.
    while (queue->attempted < target) {
        if (queue->progressed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    return queue->written >= target;
}

QList<double> RunRecord::durations(const QString &similarityKey, int limit) const
{
    return durations(QStringList{similarityKey}, limit).value(similarityKey);
}

QHash<QString, QList<double>> RunRecord::durations(const QStringList &similarityKeys, int limit) const
{
    QHash<QString, QList<double>> result;
    // Read on the caller's thread through a connection of its own, not through the worker or its
    // queue.
    if (!worker || limit <= 0 || similarityKeys.isEmpty())
        return result;
    const QString name = newConnectionName("durations");
    {
        QString error;
        // Kept inside this block so the QSqlDatabase handle is destroyed before removeDatabase,
        // which Qt expects for a connection that is removed.
        QSqlDatabase db = recordTarget.connect(name, true, &error);
        if (!db.isValid()) {
            qCDebug(lcRecord).noquote() << "durations: cannot read the record:" << error;
            return result;
        }
        result = RecordQuery::measuredDurations(db, similarityKeys, limit, &error);
        if (!error.isEmpty())
            qCDebug(lcRecord).noquote() << "durations:" << error;
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QString RunRecord::outcomeName(Outcome outcome)
{
    return RecordOutcome::name(outcome);
}

QString RunRecord::fileHash(const QString &path)
{
    // Regular files only, so a FIFO or a device never blocks; and no
    // schedule is anywhere near 64 MiB.
    const QFileInfo info(path);
    // 64 << 20 is 67,108,864 bytes. An empty string is returned for a path that is not a regular
    // file, is too large, cannot be opened or cannot be read.
    if (path.isEmpty() || !info.isFile() || info.size() > (qint64(64) << 20))
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QString();
    // The 32-byte SHA-256 digest becomes 64 hex characters.
    return QString::fromLatin1(h.result().toHex());
}
