#pragma once

#include <QList>
#include <QStringList>

// One standard layout of one scan type: starts relative to the edge in eV
// (the last one ends the last block) and the step width of each block.
struct StdBlockDef {
    int count = 0;
    QStringList starts;
    QList<double> deltas;
};

// The fixed layouts: type 0 XAFS, 1 XANES, 2 EXAFS; step false for the
// quick scan. Returns false for any other type.
bool stdBlocks(int type, bool step, StdBlockDef &def);
