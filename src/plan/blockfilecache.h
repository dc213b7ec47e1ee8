#pragma once

#include "blockfile.h"
#include "scheduleentry.h"

#include <QHash>
#include <QList>
#include <QString>

// Block files read as the executor reads them, once per file for each state
// of an entry it is read into: a long schedule names a few files many times.
// Lives for one plan or one check; a file edited meanwhile is seen next time.
class BlockFileCache
{
public:
    // Reads the entry's block file into e as loadBlockFile does.
    BlockFileRead load(ScheduleEntry &e)
    {
        QList<Item> &list = items[e.blockDefFile];
        for (const Item &item : std::as_const(list)) {
            if (!sameBlocks(item.in, e))
                continue;
            if (item.result == BlockFileRead::Loaded)
                takeBlocks(e, item.out);
            return item.result;
        }
        Item item;
        item.in = e;
        item.result = loadBlockFile(e, e.blockDefFile);
        item.out = e;
        list.append(item);
        return item.result;
    }

private:
    struct Item {
        ScheduleEntry in;
        ScheduleEntry out;
        BlockFileRead result = BlockFileRead::Unreadable;
    };

    // Everything reading a block file looks at or changes.
    static bool sameBlocks(const ScheduleEntry &a, const ScheduleEntry &b)
    {
        return a.scanType == b.scanType && a.blocks == b.blocks && a.quickBlockCount == b.quickBlockCount
                && a.stepBlockCount == b.stepBlockCount && a.blockUnit == b.blockUnit && a.d == b.d
                && a.measTimes == b.measTimes && a.quickMeasTimes == b.quickMeasTimes
                && a.stepMeasTimes == b.stepMeasTimes && a.quickBlocks == b.quickBlocks
                && a.stepBlocks == b.stepBlocks;
    }

    static void takeBlocks(ScheduleEntry &e, const ScheduleEntry &o)
    {
        e.blocks = o.blocks;
        e.quickBlockCount = o.quickBlockCount;
        e.stepBlockCount = o.stepBlockCount;
        e.blockUnit = o.blockUnit;
        e.measTimes = o.measTimes;
        e.quickMeasTimes = o.quickMeasTimes;
        e.stepMeasTimes = o.stepMeasTimes;
        e.quickBlocks = o.quickBlocks;
        e.stepBlocks = o.stepBlocks;
    }

    QHash<QString, QList<Item>> items;
};
