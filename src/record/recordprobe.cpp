#include "recordprobe.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QThread>

#include <vector>

namespace {

QAtomicInteger<quint32> probeCounter;

// The worker of a probe: one try per call, on its thread.
class ProbeWorker : public QObject
{
    Q_OBJECT
public:
    void tryTarget(const RecordTarget &target)
    {
        const QString name = QStringLiteral("pravix.record.probe.%1").arg(++probeCounter);
        QString why;
        bool ok = false;
        {
            QSqlDatabase db = target.connect(name, true, &why);
            ok = db.isValid();
            if (ok)
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
        emit done(ok, why);
    }

signals:
    void done(bool ok, const QString &why);
};

// Threads of probes still held up in a database when their owner went.
std::vector<std::pair<QThread *, QObject *>> &abandonedProbes()
{
    static auto *list = new std::vector<std::pair<QThread *, QObject *>>;
    return *list;
}

} // namespace

RecordProbe::RecordProbe(QObject *parent)
    : QObject(parent)
{
}

RecordProbe::~RecordProbe()
{
    if (!thread)
        return;
    thread->quit();
    if (!busy && thread->wait(QDeadlineTimer(1000))) {
        delete worker;
        delete thread;
        return;
    }
    // Its answer no longer goes anywhere: the connection to this object is gone with it.
    abandonedProbes().emplace_back(thread, worker);
}

void RecordProbe::probe(const RecordTarget &target)
{
    if (busy)
        return;
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("RecordProbe"));
        auto *w = new ProbeWorker;
        w->moveToThread(thread);
        worker = w;
        connect(w, &ProbeWorker::done, this, [this](bool ok, const QString &why) {
            busy = false;
            emit answered(ok, why);
        }, Qt::QueuedConnection);
        thread->start();
    }
    busy = true;
    auto *w = static_cast<ProbeWorker *>(worker);
    QMetaObject::invokeMethod(w, [w, target] { w->tryTarget(target); }, Qt::QueuedConnection);
}

#include "recordprobe.moc"
