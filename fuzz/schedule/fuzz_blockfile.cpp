// Feeds arbitrary block files to the reader, for an entry of each scan type,
// and checks that the entry stays within its limits whatever the file says.

#include "blockfile.h"
#include "fuzzsetup.h"
#include "scheduleentry.h"

#include <QString>
#include <QIODevice>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() would clash with names in the Qt headers.
#include "../fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUpTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int scanType : {0, 1}) {
        ScheduleEntry e;
        e.setScanType(scanType);
        e.setBlockDefType(1);
        const QStringList before = e.toFieldList();
        QTextStream in(&text, QIODevice::ReadOnly);
        QString reason;
        const BlockFileRead result = readBlockText(e, in, QStringLiteral("fuzz.prm"), &reason);
        check(e.blocks >= 1 && e.blocks <= BlockSet::maxBlockCount);
        check(e.quickBlockCount >= 1 && e.quickBlockCount <= BlockSet::maxBlockCount);
        check(e.stepBlockCount >= 1 && e.stepBlockCount <= BlockSet::maxBlockCount);
        check(e.blockUnit >= 0 && e.blockUnit <= 3);
        check(e.scanType == scanType);
        // A refused file leaves the entry as it was.
        if (result == BlockFileRead::Refused)
            check(e.toFieldList() == before && !reason.isEmpty());
        check(e.toFieldList().size() == 18 + 3 * e.blocks);
    }
    return 0;
}
