#pragma once

#include "beamline.h"

#include <QJsonObject>
#include <QObject>
#include <QThread>

class RecordReaderWorker;

// What the web view asks of one beamline's run record. The questions go to
// a worker on a thread of its own, which opens the record read-only and
// answers through signals: the server's thread never waits on the database
// (PostgreSQL statements and SQLite locks give up after the record's own
// timeouts).
class RecordReader : public QObject
{
    Q_OBJECT
public:
    struct HistoryFilter {
        int last = 50;
        QString outcome;     // empty: every outcome
        QString text;        // in the schedule file or a failed entry's sample
        int days = 0;        // started within so many days; 0: any time
        bool csv = false;
    };

    explicit RecordReader(const BeamlineConfig &config, QObject *parent = nullptr);
    ~RecordReader() override;

    // Each request is answered once by answered(token, ...).
    void requestSummary(quint64 token);
    void requestSchedule(quint64 token, qint64 runId);
    void requestHistory(quint64 token, const HistoryFilter &filter);
    void requestSpectrum(quint64 token, qint64 runId, int position, int attempt);

signals:
    // status: 200, 404 or 503 (record unreadable); body: JSON, or CSV for a
    // history asked as CSV.
    void answered(quint64 token, int status, const QByteArray &body, const QByteArray &contentType);

private:
    QThread thread;
    RecordReaderWorker *worker = nullptr;
};

// The worker of RecordReader; public for the tests and the benchmarks,
// which call it directly.
class RecordReaderWorker : public QObject
{
    Q_OBJECT
public:
    explicit RecordReaderWorker(const BeamlineConfig &config);
    ~RecordReaderWorker() override;

    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    Answer summary();
    Answer schedule(qint64 runId);
    Answer history(const RecordReader::HistoryFilter &filter);
    Answer spectrum(qint64 runId, int position, int attempt);

    // The data file of a recorded name inside dataDir: only its last part
    // counts, and the result must lie inside dataDir; empty otherwise.
    static QString dataFileInside(const QString &dataDir, const QString &recordedName);

signals:
    void answered(quint64 token, int status, const QByteArray &body, const QByteArray &contentType);

public slots:
    void doSummary(quint64 token);
    void doSchedule(quint64 token, qint64 runId);
    void doHistory(quint64 token, const RecordReader::HistoryFilter &filter);
    void doSpectrum(quint64 token, qint64 runId, int position, int attempt);

private:
    bool ensureOpen(QString *error);
    void reply(quint64 token, const Answer &a);
    Answer failure(const QString &error) const;

    BeamlineConfig cfg;
    QString connectionName;
    bool open = false;
};

Q_DECLARE_METATYPE(RecordReader::HistoryFilter)
