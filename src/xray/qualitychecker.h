#pragma once

#include "quality.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

// One data file to check when its scan has ended.
struct QualityJob {
    int entryId = -1;                // the entry's id, handed back as is
    int attempt = 1;                 // which measurement of the entry
    QString path;                    // the data file
    // Without a path: the file the measurement program named itself, taken
    // as the newest in this folder that was modified at or after newerThanMs
    // (ms since the epoch) and that no job of this checker has had before.
    QString newestIn;
    qint64 newerThanMs = 0;
    // The data folder: set, only a file inside it (links resolved) is read.
    QString within;
    QString element;                 // symbol or atomic number
    QString edge;                    // K, L1, L2, L3
    MeasureMode mode = MeasureMode::Transmission;
    double dSpacing = 0;             // the entry's crystal, for a file without "D="
    double waitSeconds = 30;         // how long the file may take to appear and settle
    DataColumns columns;             // the table's layout
    QualityThresholds thresholds;
};

// Registers QualityJob and QualityResult for queued connections (once is enough; repeats are harmless).
void registerQualityTypes();

// Checks data files away from the window and the executor: its owner moves
// it to a QThread it keeps. Each job waits, on a timer of the worker's
// thread, until its file exists and has stopped growing (at most the job's
// wait), then the file is read and analysed and checked() reports it.
class QualityChecker : public QObject
{
    Q_OBJECT
public:
    explicit QualityChecker(QObject *parent = nullptr);

    // How often waiting files are looked at (ms); a file counts as settled
    // when its size and time stamp stayed the same over one interval. Set it
    // before the checker moves to its thread.
    void setPollInterval(int ms);

public slots:
    void check(const QualityJob &job);
    // Drops the jobs still waiting and stops looking; called in the
    // checker's thread before that thread ends, so that its timer dies there.
    void stop();

signals:
    void checked(const QualityJob &job, const QualityResult &result);

private:
    struct Waiting {
        QualityJob job;
        QDeadlineTimer deadline;
        qint64 size = -1;            // at the last look; -1 while the file is not there
        qint64 modified = -1;
    };

    void look();
    // True when the job is done (reported).
    bool lookAt(Waiting &w);
    void finish(const QualityJob &job);
    // The newest file of the job's folder it may take, or empty.
    QString newestFile(const QualityJob &job) const;

    QList<Waiting> waiting;
    QSet<QString> taken;             // every file a job has had
    QTimer *timer = nullptr;         // created in the worker's thread on the first job
    int pollMs = 250;
};

Q_DECLARE_METATYPE(QualityJob)
