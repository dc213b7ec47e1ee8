#pragma once

#include "recordquery.h"
#include "recordtarget.h"
#include "recordtypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>

class QTimer;

// One recording call, time-stamped on the caller's thread.
struct RecordOp {
    enum Kind : quint8 {
        RunStarted, RunEnded, EntryStarted, StageStarted, EntryError, EntryEnded,
        PromptRaised, PromptAcknowledged, CommandSent, EventReceived,
        EntryRetaken, BeamLost, BeamBack, BeamSpoiled, DataChecked, MarkAbandoned,
    };
    Kind kind = RunStarted;
    qint64 at = 0;     // ms since the epoch
    int number = 0;    // position, prompt kind, outcome or resumed flag
    int number2 = 0;   // stage number, outcome of an entry, attempt
    QString text;      // schedule file, stage name, error, reason, prompt text or wire line
    QString text2;     // similarity key
    QStringList fields;
    double value = -1;   // time scale of a run (-1: not known), ring current
    qint64 id = 0;       // the run a run resumes, when given
    RecordedSchedule schedule;
    DataQualityRecord quality;

    bool isLine() const { return kind == CommandSent || kind == EventReceived; }
};

// Where the record stands: ids of the run and entries being written. Kept
// with a spill, so that its calls can be written later where they belong.
struct RecordCursor {
    qint64 runId = 0;
    qint64 lastRunId = 0;
    qint64 entryId = 0;       // the entry running now
    int position = -1;        // its position
    bool entryOpen = false;   // not ended yet
    qint64 stageId = 0;       // its open stage row
    int stageNumber = -1;
    QString stageName;
    QHash<int, qint64> entryAt;      // position to entry id, this run
    QHash<int, qint64> lastEntryAt;  // the same of the run before, for data checks that come late
    QHash<qint64, QString> errors;
    QList<QPair<int, qint64>> openPrompts;  // kind, prompt id
    QHash<qint64, QPair<qint64, int>> attempts;  // entry id to its open attempt's row and number
    qint64 beamLossId = 0;      // the loss not over yet
    qint64 lastBeamLossId = 0;  // the newest loss
};

// What the callers and the worker share: the calls not yet taken, and how
// far the worker has got. A short mutex is all a caller ever waits for.
// The standard mutex and condition, not Qt's: a wait on Qt's condition
// unlocks its mutex inside the library, where ThreadSanitizer cannot see it.
struct RecordQueue {
    std::mutex mutex;
    std::condition_variable progressed;
    QList<RecordOp> ops;
    qint64 appended = 0;   // calls queued so far
    qint64 attempted = 0;  // calls the worker has tried to write
    qint64 written = 0;    // calls written (or dropped for good)
    qint64 droppedLines = 0;
    int maxQueued = 200000;
    std::atomic<bool> accepting{false};  // from open() on, until the record turns out read-only
    // The worker's calls not written yet and its cursor, as of its last
    // try: what the closer spills when the worker does not end in time.
    QList<RecordOp> unwritten;
    RecordCursor unwrittenCursor;
    bool spilled = false;     // the unwritten calls are in the spill file: write nothing more
    // Measured durations the worker has read, by similarity key; and the keys asked for.
    QHash<QString, QList<double>> durations;
    QStringList durationsAsked;
    int durationsLimit = 20;
    bool newestRunAsked = false;
};

// Writes the queued calls into the database on a thread of its own, in one
// transaction per batch; keeps them and retries while the database fails.
class RecordWorker : public QObject
{
    Q_OBJECT
public:
    RecordWorker(std::shared_ptr<RecordQueue> queue, const RecordTarget &target,
                 const QString &connectionName, int batchMs, int retryMs, const QString &spillPath);
    ~RecordWorker() override;

public slots:
    void start();
    // Writes what is queued at once, retrying a failed database now.
    void writeNow();
    // Last batch, then the connection is closed; the thread ends next.
    void shutdown();

    // Writes calls and their cursor to the spill file; says so in the log and on stderr.
    static bool spill(const QString &spillPath, const RecordTarget &target, const RecordCursor &cursor,
                      const QList<RecordOp> &ops);

signals:
    void recordingOff(const QString &reason);
    void recordingOn();
    void durationsRead();
    void newestRunRead(bool found, const RecordQuery::NewestRun &run);
    void spillImported(const QString &text);

private:
    using Cursor = RecordCursor;
    enum class State { Unknown, On, Off };

    void tick(bool force);
    bool openDatabase(QString *error);
    void closeDatabase();
    bool apply(const RecordOp &op, QString *error);
    bool endStage(qint64 at, QString *error);
    bool endAttempt(qint64 entry, qint64 at, const QString &outcome, const QString &reason, QString *error);
    bool insertAttempt(qint64 entry, int number, qint64 at, QString *error);
    void readDurations();
    void importSpill();
    bool exec(QSqlQuery &q, QString *error);
    qint64 insertReturningId(QSqlQuery &q, QString *error);
    void takeQueued();
    void publish(bool wrote);
    void switchOff(const QString &reason, bool atOpen);
    void switchOn();
    // The SQLite files the connection writes are still the ones at their
    // names; false when another program deleted or replaced them.
    enum class Files { Whole, WalLost, DatabaseGone, DatabaseReplaced };
    Files checkFiles();
    void noteFiles();
    // Puts everything the connection still sees back where readers look,
    // then opens the database anew. False: still broken, tried again later.
    bool recoverFiles(Files what);

    std::shared_ptr<RecordQueue> queue;
    RecordTarget target;
    QString connectionName;
    QString spillPath;
    int batchMs;
    int retryMs;
    QTimer *timer = nullptr;
    bool opened = false;
    bool readOnlyRecord = false;
    State state = State::Unknown;
    bool offAtOpen = false;
    qint64 nextTry = 0;
    QList<RecordOp> pending;
    int pendingLines = 0;
    int maxPendingLines = 100000;
    qint64 taken = 0;
    qint64 lostLines = 0;
    Cursor cursor;
    QString host;
    QString user;
    struct FileId {
        quint64 dev = 0;
        quint64 ino = 0;
        bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
    };
    FileId dbFile, walFile, shmFile;
    static FileId idOf(const QString &path);
    struct Statements;
    std::unique_ptr<Statements> st;
};
