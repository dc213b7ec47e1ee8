#pragma once

#include "durationmodel.h"
#include "prompttype.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

class ScheduleEntry;

// One prompt an entry's stage 0 will raise: its kind and its exact text.
struct PlannedPrompt {
    PromptType type = ChangeICGases;
    QString text;

    // A short line saying what the operator must do ("Change the chamber
    // gases: Cu-K to Fe-K"), for the timeline and the table.
    QString action;
    // What the entry needs, for the night's warning ("the Zn K gases",
    // "mirror mode 1").
    QString need;

    friend bool operator==(const PlannedPrompt &a, const PlannedPrompt &b)
    {
        return a.type == b.type && a.text == b.text;
    }
};

// Where an entry's time goes, in seconds, by the executor's stages.
struct StageDurations {
    double prompts = 0;    // stage 0: the operator answers the set-up prompts
    double moves = 0;      // stage 2: monochromator and holder, moving together
    double dark = 0;       // stage 7: dark measurement
    double scan = 0;       // stage 8: the measurement itself
    double overhead = 0;   // the entry's commands and answers

    double total() const { return prompts + moves + dark + scan + overhead; }
};

// One entry of the run as the executor will take it.
struct PlannedEntry {
    // What stops the run at this entry (the entries after it are not planned).
    enum class Halt {
        None,
        ElementBeyondTable,   // the executor refuses it and stops with an error
        UnknownBlockDef,      // the executor holds at stage 5 until stopped
        ControlCharacter,     // a text it would send holds one: the executor stops with an error
        TextTooLong           // a text it would send is longer than a command line carries: the same
    };

    int position = 0;         // index in the schedule list, from 0
    QString sampleId;
    QString holderNo;
    QString elementEdge;      // "Cu-K"
    int scanType = 0;         // 0 quick, 1 step
    QString scanText;         // the scan type's option text ("Quick")
    int blockDefType = 0;
    QList<PlannedPrompt> prompts;
    // The moves as the exact commands ("SetCurrentEnergy 8.68436", "MoveSHolderTo 2").
    QStringList moves;
    double energyFromKeV = -1;   // where the monochromator is before (-1 unknown)
    double energyToKeV = -1;     // and after this entry's move (-1 when it does not move)
    // The blocks the scan is timed with (from the block file for file entries,
    // from the standard layout for standard entries).
    QList<DurationModel::Block> blocks;
    QString similarityKey;       // filled when the plan was given measured durations
    bool measured = false;       // the scan figure is the median of measured runs
    int measuredCount = 0;       // how many measured durations it came from
    StageDurations durations;
    QDateTime start;
    QDateTime end;
    Halt halt = Halt::None;

    double seconds() const { return durations.total(); }
    // The figure for one executor stage (0..9), for the stall warning: the
    // time the executor is expected to wait there. Stages without a wait of
    // their own get a share of the overhead.
    double expectedStageSeconds(int execStage) const;
    // The figures of every stage that runs, in stage order (for the stall
    // warning of the executor, which holds them by stage number).
    QList<double> stageSeconds() const;
};

// The run the executor will make of a schedule: which entries, in which
// order, with which prompts and moves, how long each takes and when it starts
// and ends. Pure values, computed without widgets.
class RunPlan
{
    Q_DECLARE_TR_FUNCTIONS(RunPlan)
public:
    // Durations measured before for entries with the same key (seconds).
    using MeasuredDurations = std::function<QList<double>(const QString &key)>;

    QList<PlannedEntry> entries;
    QDateTime start;
    QDateTime end;
    double totalSeconds = 0;
    int startPosition = 0;
    // The entry the run stops at without finishing (-1: it runs to the end).
    int haltPosition = -1;

    // The plan of running entries from startPosition on: unchecked entries
    // are skipped, each entry is compared with its list neighbour exactly as
    // the executor does. Block files are read (relative to the working
    // directory) as the executor reads them. currentEnergyKeV is where the
    // monochromator stands before the run (-1: unknown).
    static RunPlan compute(const QList<ScheduleEntry> &list, int startPosition, const QDateTime &startTime,
                           const DurationModel &model, const MeasuredDurations &measured = {},
                           double currentEnergyKeV = -1);

    // Index in entries of the planned entry at a schedule position, or -1.
    int indexOfPosition(int position) const;
};

// Two entries with the same key scan alike: the same scan type, block layout
// (relative to the edge) and measuring times. The run record stores it with
// each measured entry.
QString similarityKey(const ScheduleEntry &entry);

// The blocks the executor will have the target scan for an entry, after its
// block file was read (file entries) or from the standard layout (standard
// entries).
QList<DurationModel::Block> scanBlocks(const ScheduleEntry &entry);

// The median of measured durations (0 for none).
double medianOf(QList<double> values);

Q_DECLARE_METATYPE(RunPlan)
