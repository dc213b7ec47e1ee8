#pragma once

#include <QByteArray>
#include <QString>

class QTextStream;
class ScheduleEntry;

// What a file chosen as a block definition file turns out to be.
enum class BlockFileKind {
    Unreadable,   // cannot be opened for reading
    Data9809,     // a 9809 measurement data file: its first line holds "9809"
    Ordinary      // anything else is read as block definitions
};

BlockFileKind blockFileKind(const QString &fname);

// The largest block file read: a real one is a few hundred bytes.
constexpr qint64 MaxBlockFileSize = 1 << 20;

// Reads a block file whole, as the configuration reader reads its files:
// regular files only (a FIFO would block, a device never end), at most
// MaxBlockFileSize bytes, line ends made LF. False with why set otherwise.
bool readBlockFileBytes(const QString &path, QByteArray &bytes, QString *why = nullptr);

// The outcome of reading a block file into an entry.
enum class BlockFileRead {
    Loaded,       // the entry's blocks now come from the file
    Data9809,     // a data file: the entry is left as it was
    Unreadable,   // missing or unreadable: the entry is left as it was
    Refused       // not a usable block file: the entry is left as it was
};

// The path a block file is saved under: a name without a suffix gets ".prm".
QString blockFileSavePath(const QString &fname);
// The file a name refers to when reading: the name itself, or the name with
// ".prm" that saving gives a name without a suffix.
QString blockFileReadPath(const QString &fname);

// Writes both block sets of the entry; false when the file could not be
// completely written (the old file is then left as it was).
bool saveBlockFile(const ScheduleEntry &entry, const QString &fname);
// Reads a block file into the entry; why not, in reason (file and line).
BlockFileRead loadBlockFile(ScheduleEntry &entry, const QString &fname, QString *reason = nullptr);
// The reading itself, from the lines of an ordinary block file; fname only
// names the file in reason.
BlockFileRead readBlockText(ScheduleEntry &entry, QTextStream &in, const QString &fname, QString *reason = nullptr);
