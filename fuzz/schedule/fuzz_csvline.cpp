// Feeds arbitrary schedule lines to the CSV line splitter and checks what must
// hold for every line.

#include "csv.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() would clash with names in the Qt headers.
#include "../fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Csv csv;
    const QStringList fields = csv.readCsvLine(line);

    // Every field is taken from the line: together they are never longer,
    // and a line without quotes is exactly its fields joined by commas.
    qsizetype total = 0;
    for (const QString &f : fields)
        total += f.size();
    check(total <= line.size());
    check(line.isEmpty() == fields.isEmpty());
    if (!line.contains(QLatin1Char('"'))) {
        // A trailing comma ends the last field without starting another.
        const QString joined = fields.join(QLatin1Char(','));
        check(joined == line || joined + QLatin1Char(',') == line);
    }
    return 0;
}
