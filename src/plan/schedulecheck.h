#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMetaType>
#include <QString>

class ScheduleEntry;

// One problem the pre-flight check found in a schedule.
struct Finding {
    enum Severity { Error, Warning };
    enum Kind {
        UnknownElement,         // the element is not in the X-ray table
        ElementBeyondTable,     // an atomic number past the table: the run stops there
        NoSuchEdge,             // the element has no energy for the chosen edge
        EdgeOutsideCrystals,    // no crystal reaches the edge energy
        EdgeOutsideCrystal,     // the chosen crystal does not reach it
        AngleOutOfReach,        // a block row in deg beyond the crystal's reach
        DuplicateDataFile,      // an earlier checked entry writes the same file
        EmptyDataFile,          // a note: the measurement program names the file
        EmptyHolder,
        HolderLooksLikeComment, // the schedule file would read the line as a comment
        BlockFileMissing,       // missing or unreadable: the entry's own rows are sent
        BlockFileIsData,        // a 9809 data file: the entry's own rows are sent
        UnknownBlockDef,        // the executor would hold at stage 5
        MeasTimeZero,           // a block's measuring time is 0
        MeasTimeMissing,        // no time given: every block gets 1 s
        ZeroPoints,             // a block without points
        BlockCountMismatch,     // the block count and the rows disagree
        EntryError,             // the entry's own validation
        EntryWarning,
        MeasTimeNotNumber,      // a block's measuring time is not a number
        ControlCharacter,       // a field holds a control character: the run stops there
        SentTextTooLong,        // a text sent as it stands is longer than a command line carries
        BlankInSentName         // a blank inside the holder or the data file name splits the command
    };

    Severity severity = Error;
    Kind kind = EntryError;
    int position = 0;     // index in the schedule list, from 0
    QString text;

    friend bool operator==(const Finding &a, const Finding &b)
    {
        return a.severity == b.severity && a.kind == b.kind && a.position == b.position && a.text == b.text;
    }
};

// The pre-flight check of a schedule: everything that would make a run do
// something else than the operator meant, entry by entry, in list order.
// File entries are checked with their block file read as the executor reads
// it (paths relative to the working directory).
QList<Finding> checkSchedule(const QList<ScheduleEntry> &entries);

// The translation context of the check's texts.
class ScheduleCheck
{
    Q_DECLARE_TR_FUNCTIONS(ScheduleCheck)
public:
    static QString severityText(Finding::Severity s);
};

Q_DECLARE_METATYPE(Finding)
