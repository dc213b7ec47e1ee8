#pragma once

#include "recordtypes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Questions to the run record for what comes next: a resume after the
// program's own end, the listing of recent runs, the measured durations.
// Plain functions on a connection; any thread that owns the connection.
namespace RecordQuery {

// The newest run of the record and, when it did not end by itself, where it stopped.
struct NewestRun {
    qint64 runId = 0;
    QString outcome;      // empty: the run has no end (killed, power lost)
    QString file;         // the schedule file
    QString hash;         // SHA-256 of the file at Start (hex), empty when not known
    int entryNumber = 0;  // the entry at work, from 1 as the operator counts; 0: none begun
    QString sample;
    QStringList entryFields;  // that entry's fields as the run had them; empty when not known
    int stage = -1;       // its stage; -1 when not known
    QString stageName;
    QDateTime at;         // the run's end, or the time of a killed run's last record
    QList<RecordedEntry> schedule;  // as stored at Start or Resume; empty for older runs

    // The window offers to resume a run that has no end or ended "interrupted".
    bool needsResumeOffer() const
    {
        return (outcome.isEmpty() || outcome == QLatin1String("interrupted")) && entryNumber > 0;
    }
};
std::optional<NewestRun> newestRun(const QSqlDatabase &db, QString *error = nullptr);

// The schedule stored with a run: its file, hash and entries in order.
RecordedSchedule storedSchedule(const QSqlDatabase &db, qint64 runId, QString *error = nullptr);

// Marks a run "abandoned"; a run that has no end gets at as its end.
bool markAbandoned(QSqlDatabase &db, qint64 runId, const QDateTime &at, QString *error = nullptr);

// One run of the listing.
struct RunSummary {
    struct Failed {
        int number = 0;  // from 1
        QString sample;
        QString outcome;  // "failed" or "error"
        QString reason;
    };
    qint64 id = 0;
    QDateTime started;
    QDateTime ended;      // invalid: no end
    QString outcome;      // empty: no end
    QString file;
    int done = 0;         // entries finished
    int total = 0;        // entries the run was to measure
    int endEntry = 0;     // where a run that did not finish was, from 1; 0: none
    QString endStage;
    double timeScale = -1;  // -1: real time, or not known
    qint64 resumedFrom = 0;
    qint64 resumedBy = 0;       // the run that resumed this one; 0: none
    QString resumedByOutcome;   // how that run ended; empty: no end
    QList<Failed> failed;
    // Each checked entry's latest data verdict ("good", "poor", "bad",
    // "missing", "unreadable"), by its number from 1.
    QMap<int, QString> dataVerdicts;
};
// The last runs, newest first.
QList<RunSummary> recentRuns(const QSqlDatabase &db, int last, QString *error = nullptr);

// The field lists of a run's failed entries ("failed" or "error"), in the run's order.
QList<QStringList> failedEntries(const QSqlDatabase &db, qint64 runId, QString *error = nullptr);

// Durations in seconds of entries with these similarity keys that finished
// at the first attempt, newest first, from runs at real time only: a
// simulator's scaled runs never feed the plan.
QHash<QString, QList<double>> measuredDurations(const QSqlDatabase &db, const QStringList &keys, int limit,
                                                 QString *error = nullptr);

} // namespace RecordQuery
Q_DECLARE_METATYPE(RecordQuery::NewestRun)
