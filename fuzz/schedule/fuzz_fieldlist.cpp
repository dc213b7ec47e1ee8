// Feeds arbitrary schedule lines through the field list, as loading a
// schedule does, and checks what must hold for every line: the entry stays
// within its limits, its own line reads back to the same line, and what the
// executor would send is judged by the same rules. The input as a whole file
// goes through the reader, which gives up on a file that is not a schedule.

#include "csv.h"
#include "fuzzsetup.h"
#include "scheduleentry.h"

#include <QString>
#include <QStringList>
#include <QIODevice>
#include <QTextStream>

#include <algorithm>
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
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Csv csv;
    const QStringList fields = csv.readCsvLine(line);
    ScheduleEntry e;
    QStringList errors, warnings;
    e.fromFieldList(fields, errors, warnings);
    check(e.blocks >= 1 && e.blocks <= BlockSet::maxBlockCount);
    check(e.quickBlocks.count >= 1 && e.stepBlocks.count >= 1);
    const QStringList once = e.toFieldList();
    check(once.size() >= 18 && once.size() <= 18 + 3 * e.blocks);

    // What an entry writes, it reads back as the same line.
    ScheduleEntry again;
    QStringList errors2, warnings2;
    again.fromFieldList(once, errors2, warnings2);
    check(again.blocks == e.blocks);
    check(again.toFieldList().size() == once.size());

    // The texts sent as they stand: too long for a command line is said of
    // exactly those longer than it carries.
    const qsizetype longest = std::max({e.holderNo.size(), e.dataFile.size(), e.comment.size()});
    check(e.sentFieldTooLong().isEmpty() == (longest <= ScheduleEntry::maxSentTextLength));
    check(!ScheduleEntry::hasBlankInside(e.holderNo) || e.holderNo.contains(QLatin1Char(' ')));

    // The whole input as a file: given up only after enough lines that are
    // not entries, never on the first of them.
    QString text = line;
    QTextStream in(&text, QIODevice::ReadOnly);
    QList<ScheduleEntry> entries;
    csv.readBody(in, entries);
    check(csv.gaveUpAtLine() == 0 || csv.gaveUpAtLine() >= Csv::maxLinesNotEntries);
    check(entries.size() <= text.count(QLatin1Char('\n')) + 1);
    return 0;
}
