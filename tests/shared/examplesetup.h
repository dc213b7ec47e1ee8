#pragma once

#include "config.h"
#include "csv.h"
#include "optiontables.h"
#include "scheduleentry.h"
#include "xraydb.h"

#include <QDir>
#include <QList>
#include <QString>

// What the program reads at start-up, from the example configuration: the
// X-ray table, the configuration and its option tables. The source tree
// becomes the working directory, so that the configuration's relative
// INCLUDE and the fixtures' paths are found.
inline bool loadExampleSetup()
{
    if (!QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR))
        || !xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")))
        return false;
    config().clear();
    if (!config().readFile(QStringLiteral("examples/config.cfg")))
        return false;
    readOptionTables();
    return true;
}

// The entries of a schedule fixture (a path in the source tree).
inline QList<ScheduleEntry> fixtureEntries(const QString &path)
{
    QList<ScheduleEntry> entries;
    Csv csv;
    if (!csv.readCsv(path, entries))
        entries.clear();
    return entries;
}
