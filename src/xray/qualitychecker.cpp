/*
 * Runs on a worker thread and holds each job until its data file has appeared and stopped
 * changing, then reads it with checkDataFile and reports it through checked(). Queued jobs sit in
 * the waiting list, and one timer of the checker's own thread calls look() every pollMs to
 * re-examine them. The taken set records every file handed to a job, so that jobs without a path
 * never pick the same newest file twice.
 */
#include "qualitychecker.h"

#include "units.h"
#include "xraydebug.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cmath>

void registerQualityTypes()
{
    qRegisterMetaType<QualityJob>();
    qRegisterMetaType<QualityResult>();
}

QualityChecker::QualityChecker(QObject *parent)
    : QObject(parent)
{
    registerQualityTypes();
}

void QualityChecker::setPollInterval(int ms)
{
    pollMs = qMax(1, ms);
    if (timer)
        timer->setInterval(pollMs);
}

void QualityChecker::check(const QualityJob &job)
{
    if (job.path.isEmpty() && job.newestIn.isEmpty()) {
        // Nothing to wait for.
        QualityResult result;
        result.verdict = QualityVerdict::Missing;
        result.reasons << QStringLiteral("no data file name");
        result.element = job.element;
        result.edge = job.edge;
        result.mode = job.mode;
        emit checked(job, result);
        return;
    }
    if (!timer) {
        // Made here, in the thread the checker lives in, so that it fires there.
        timer = new QTimer(this);
        timer->setInterval(pollMs);
        connect(timer, &QTimer::timeout, this, &QualityChecker::look);
    }
    Waiting w;
    w.job = job;
    // The wait in ms: a non-finite waitSeconds falls back to 30 s, and any other value is clamped
    // to between 0 and one week, so 2.5 becomes 2500 and a negative wait expires at once.
    const double ms = std::isfinite(job.waitSeconds) ? qBound(0.0, job.waitSeconds * 1000, 7 * 24 * 3600e3) : 30e3;
    w.deadline = QDeadlineTimer(qint64(ms));
    // A file already there is looked at once now and once more an interval later.
    if (lookAt(w))
        return;
    waiting.append(w);
    if (!timer->isActive())
        timer->start();
}

void QualityChecker::stop()
{
    // The taken set is kept, so files already handed out stay unavailable to later jobs.
    waiting.clear();
    delete timer;
    timer = nullptr;
}

void QualityChecker::look()
{
    for (qsizetype i = 0; i < waiting.size();) {
        // The index only advances when nothing was removed, so the entry that slides into slot i
        // is not skipped.
        if (lookAt(waiting[i]))
            waiting.removeAt(i);
        else
            ++i;
    }
    // check() restarts the timer when a new job has to wait.
    if (waiting.isEmpty())
        timer->stop();
}

QString QualityChecker::newestFile(const QualityJob &job) const
{
    // Newest first; hidden files (a ".NAME.part" being written) are not listed.
    const QFileInfoList files = QDir(job.newestIn).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo &f : files) {
        // The list is newest first, so the first file older than newerThanMs ends the search.
        if (f.lastModified().toMSecsSinceEpoch() < job.newerThanMs)
            break;
        const QString path = f.absoluteFilePath();
        if (!taken.contains(path))
            return path;
    }
    return QString();
}

bool QualityChecker::lookAt(Waiting &w)
{
    if (w.job.path.isEmpty()) {
        // The chosen file is written into the job, so later looks follow that same file even if
        // newer ones appear.
        w.job.path = newestFile(w.job);
        if (w.job.path.isEmpty()) {
            if (!w.deadline.hasExpired())
                return false;
            QualityResult result;
            result.verdict = QualityVerdict::Missing;
            result.reasons << QStringLiteral("no new data file appeared in %1 within %2 s")
                                      .arg(QDir::toNativeSeparators(w.job.newestIn), fmtG(w.job.waitSeconds));
            result.element = w.job.element;
            result.edge = w.job.edge;
            result.mode = w.job.mode;
            emit checked(w.job, result);
            return true;
        }
    }
    taken.insert(w.job.path);
    const QFileInfo info(w.job.path);
    const bool there = info.exists();
    const qint64 size = there ? info.size() : -1;
    const qint64 modified = there ? info.lastModified().toMSecsSinceEpoch() : -1;
    // Settled: there, not empty, and unchanged since the last look.
    const bool settled = there && size > 0 && size == w.size && modified == w.modified;
    // The first look always compares against -1, so a file can only count as settled from the
    // second look on.
    w.size = size;
    w.modified = modified;
    // At the deadline a file still growing is read as it stands; a missing one is reported missing.
    if (settled || w.deadline.hasExpired()) {
        finish(w.job);
        return true;
    }
    return false;
}

void QualityChecker::finish(const QualityJob &job)
{
    QualitySpec want;
    want.element = job.element;
    want.edge = job.edge;
    want.mode = job.mode;
    want.dSpacing = job.dSpacing;
    want.thresholds = job.thresholds;
    QualityResult result = checkDataFile(job.path, want, job.columns, job.within);
    // A file still absent at the deadline gets a single reason naming the wait.
    if (result.verdict == QualityVerdict::Missing) {
        result.reasons = QStringList{QStringLiteral("data file did not appear within %1 s: %2")
                                             .arg(fmtG(job.waitSeconds), job.path)};
    }
    qCDebug(lcXray).noquote() << "checked" << job.path << verdictName(result.verdict) << result.reasons.join(QStringLiteral("; "));
    emit checked(job, result);
}
