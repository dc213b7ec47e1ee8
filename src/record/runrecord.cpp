#include "runrecord.h"

#include "recorddebug.h"
#include "recordworker.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QAtomicInteger<quint32> connectionCounter;

QString newConnectionName(const char *role)
{
    return QStringLiteral("pravix.record.%1.%2").arg(QLatin1String(role)).arg(++connectionCounter);
}

} // namespace

RunRecord::RunRecord(QObject *parent)
    : QObject(parent), queue(std::make_shared<RecordQueue>())
{
    thread.setObjectName(QStringLiteral("RunRecord"));
}

RunRecord::~RunRecord()
{
    if (!worker)
        return;
    // The last batch is written and the connection closed on the worker's
    // own thread; it never waits for this one, so this cannot deadlock.
    QMetaObject::invokeMethod(worker, &RecordWorker::shutdown, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete worker;
}

bool RunRecord::open(const QString &historyDb)
{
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

    queue->accepting = true;
    worker = new RecordWorker(queue, recordTarget, connectionName, batchMs, retryMs);
    worker->moveToThread(&thread);
    connect(worker, &RecordWorker::recordingOff, this, &RunRecord::recordingOff, Qt::QueuedConnection);
    connect(worker, &RecordWorker::recordingOn, this, &RunRecord::recordingOn, Qt::QueuedConnection);
    connect(&thread, &QThread::started, worker, &RecordWorker::start);
    thread.start();
    return true;
}

bool RunRecord::isReadOnly() const
{
    return worker && !queue->accepting.load();
}

void RunRecord::enqueue(RecordOp &&op)
{
    if (!queue->accepting.load(std::memory_order_relaxed))
        return;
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

void RunRecord::entryStarted(int position, const QStringList &fieldList, const QString &similarityKey)
{
    RecordOp op;
    op.kind = RecordOp::EntryStarted;
    op.number = position;
    op.fields = fieldList;
    op.text2 = similarityKey;
    enqueue(std::move(op));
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
}

bool RunRecord::flush(int timeoutMs)
{
    if (!worker)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(queue->mutex);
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
    if (!worker || limit <= 0 || similarityKeys.isEmpty())
        return result;
    const QString name = newConnectionName("durations");
    {
        QString error;
        QSqlDatabase db = recordTarget.connect(name, true, &error);
        if (!db.isValid()) {
            qCDebug(lcRecord).noquote() << "durations: cannot read the record:" << error;
            return result;
        }
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT started_at, ended_at FROM entries"
                                     " WHERE similarity_key = ? AND outcome = 'finished' AND ended_at IS NOT NULL"
                                     " ORDER BY ended_at DESC LIMIT ?"));
            for (const QString &key : similarityKeys) {
                if (result.contains(key))
                    continue;
                QList<double> &list = result[key];
                q.addBindValue(key);
                q.addBindValue(limit);
                if (!q.exec()) {
                    qCDebug(lcRecord).noquote() << "durations:" << q.lastError().text();
                    break;
                }
                while (q.next())
                    list << (q.value(1).toLongLong() - q.value(0).toLongLong()) / 1000.0;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QString RunRecord::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Finished: return QStringLiteral("finished");
    case Stopped: return QStringLiteral("stopped");
    case Error: return QStringLiteral("error");
    case Interrupted: return QStringLiteral("interrupted");
    }
    return QString();
}
