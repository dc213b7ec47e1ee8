/*
 * Gives a fuzz run the tables the program has after start-up: fixed configuration lines for the
 * crystals and the option choices, the option tables built from them, and the built-in X-ray
 * table.
 */
#pragma once

#include "config.h"
#include "optiontables.h"
#include "xraydb.h"

#include <QStringList>

// The option tables of the example configuration and the built-in X-ray table,
// as the program has them after start-up.
inline void fuzzSetUpTables()
{
    config().readLines({
            QStringLiteral("Crystal \"Si(111)\" 3.1355316 4000 30000 \"Si(111)\" Si111"),
            QStringLiteral("Crystal \"Si(311)\" 1.6375 7000 60000 \"Si(311)\" Si311"),
            QStringLiteral("DARK \"-\" AUTO"), QStringLiteral("DARK Y YES"), QStringLiteral("DARK N NO"),
            QStringLiteral("TUNE \"-\" AUTO"), QStringLiteral("TUNE Y YES"), QStringLiteral("TUNE N NO"),
            QStringLiteral("SCAN_TYPE Quick Q"), QStringLiteral("SCAN_TYPE Step S"),
            QStringLiteral("MEAS_MODE Trans T"), QStringLiteral("MEAS_MODE Fluo F"),
            QStringLiteral("BLK_SETUP Standard S"), QStringLiteral("BLK_SETUP \"Def. File\" F"),
            QStringLiteral("BLK_SETUP \"Def. User\" U"),
            QStringLiteral("STD_TYPE XAFS"), QStringLiteral("STD_TYPE XANES"), QStringLiteral("STD_TYPE EXAFS"),
    });
    // Comes after the lines are in the configuration, as at start-up, where the configuration is
    // read before the option tables.
    readOptionTables();
    xrayDataBase().tryLoad(QStringLiteral(":XrayDataBase2.txt"));
}
