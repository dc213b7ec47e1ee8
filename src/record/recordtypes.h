#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cmath>

// How a run, an entry or one attempt of an entry ended, as the record
// stores it ("finished", "stopped", ...).
namespace RecordOutcome {
enum Value { Finished = 0, Stopped = 1, Error = 2, Interrupted = 3, Failed = 4, Retaken = 5, Abandoned = 6 };
QString name(int outcome);
} // namespace RecordOutcome

// One entry of a schedule as it stood when a run started or resumed.
struct RecordedEntry {
    int position = 0;
    bool exec = true;
    QStringList fields;
};

// The whole schedule of a run: its file, the SHA-256 of the file's
// contents (hex; empty when the file is no regular file), and every entry.
struct RecordedSchedule {
    QString file;
    QString hash;
    QList<RecordedEntry> entries;
};

// The data check of one attempt of an entry. NaN and -1 stand for "not worked out".
struct DataQualityRecord {
    QString file;
    double e0 = std::nan("");
    double edgeStep = std::nan("");
    double noise = std::nan("");
    int dropouts = -1;
    int glitches = -1;
    QString verdict;  // good, poor, bad, missing or unreadable
    QStringList reasons;
};

Q_DECLARE_METATYPE(RecordedSchedule)
Q_DECLARE_METATYPE(DataQualityRecord)
