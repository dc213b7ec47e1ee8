#pragma once

#include <QString>

// What a file chosen as a block definition file turns out to be.
enum class BlockFileKind {
    Unreadable,   // cannot be opened for reading
    Data9809,     // a 9809 measurement data file: its first line holds "9809"
    Ordinary      // anything else is read as block definitions
};

BlockFileKind blockFileKind(const QString &fname);
