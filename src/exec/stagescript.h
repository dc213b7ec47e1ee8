#pragma once

#include "execflag.h"

#include <QList>
#include <QString>

#include <optional>

class ScheduleEntry;

// The stages of one entry, in the order the executor takes them. The numbers
// are the ones the status line, the record and the plan's estimates use.
enum class EntryStage {
    Initialize = 0,
    SelectingEdge = 1,
    MoveMonoAndHolder = 2,
    SelectingMode = 3,
    SettingFileName = 4,
    SettingBlocks = 5,
    SettingMeasTime = 6,
    MeasuringDark = 7,
    InMeas = 8,
    OneMeasEnd = 9,
    NotInExec = 10,
};

// How an entry's blocks are defined (its BlockDefType choice).
enum class BlockDefType { Standard = 0, DefinitionFile = 1, User = 2 };
// The standard layouts (its StdBlockType choice).
enum class StdBlockType { Xafs = 0, Xanes = 1, Exafs = 2 };
// What is done about the dark current (its MeasDark choice).
enum class DarkChoice { None = 0, Measure = 1, ModeOnly = 2 };

// The translated name of a stage; any stage without one is "Not In Exec".
// The stage's name as written in the code (English, as the wire speaks it).
QString stageSourceName(EntryStage stage);
QString stageName(EntryStage stage);
QString stageName(int stage);

// An entry's choices as the executor reads them. An unknown block
// definition index has no type: the executor holds at SettingBlocks.
std::optional<BlockDefType> blockDefTypeOf(const ScheduleEntry &e);
// Anything but XANES and EXAFS is measured as XAFS.
StdBlockType stdBlockTypeOf(const ScheduleEntry &e);
// Anything but Measure and ModeOnly does nothing about the dark current.
DarkChoice darkChoiceOf(const ScheduleEntry &e);
// The target scans step by step unless told "SetXafsMode 1" (a quick scan).
bool isQuickScan(const ScheduleEntry &e);
// The measurement program's "SelectXafsMeasType" code of a standard layout.
int xafsMeasTypeCode(StdBlockType type);
// An element number beyond the element table: the entry is refused at
// Initialize, since there is no atom to select.
bool elementBeyondTable(const ScheduleEntry &e);

// One thing a stage does, in order: send a command to the measurement
// program, raise a waiting flag, or write a line to the log (red).
struct StageAction {
    enum Kind { Send, Raise, Log };
    Kind kind = Send;
    QString text;                              // the command or the log line
    ExecFlag flag = ExecFlag::TargetReady;     // for Raise
};

// What one stage of an entry does and where it goes on.
struct StageStep {
    QList<StageAction> actions;
    EntryStage next = EntryStage::NotInExec;
    // The next stage runs in the same tick (no wait can have begun).
    bool sameTick = false;
};

// The entry at work, its list neighbour and what the stage depends on.
struct StageInput {
    const ScheduleEntry &cur;
    const ScheduleEntry &prev;
    bool first = false;       // the entry is at position 0
    int position = 0;         // for the log lines
    int blockNum = 1;         // the block count the target reported
    bool withLogs = true;     // the plan has no use for the log lines
};

// The pure description of an entry's stages: the executor runs it, the run
// plan predicts with it. A definition-file entry must have read its file
// before SettingBlocks is asked for. Initialize sends nothing (its prompts
// come from the set-up checks); OneMeasEnd and NotInExec do nothing here.
StageStep stageStep(EntryStage stage, const StageInput &in);

