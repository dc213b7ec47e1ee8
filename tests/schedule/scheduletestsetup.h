/*
 * Fills the global option tables with fixed lines and loads the X-ray table from a resource, so
 * schedule tests start from known tables. Each table is cleared before it is read, so calling this
 * again replaces the tables rather than adding to them. The return value reports only whether the
 * X-ray table loaded.
 */
#pragma once

#include "optiontables.h"
#include "units.h"
#include "xraydb.h"

// Option tables as the beamline configuration gives them, and the real X-ray table.
inline bool setUpScheduleTables()
{
    crystals().clear();
    crystals().read({QStringLiteral("\"Si(111)\" 3.1355316 4000 30000 \"Si(111)\" Si111 111"),
                     QStringLiteral("\"Si(311)\" 1.6375 7000 60000 \"Si(311)\" Si311 311")});
    // Clearing before read keeps repeated set-up from growing the lists.
    auto fill = [](OptionList &list, const QStringList &lines) {
        list.clear();
        list.read(lines);
    };
    fill(darkOptions(), {QStringLiteral("\"-\" AUTO"), QStringLiteral("Y YES ALWAYS"),
                         QStringLiteral("N NO NEVER")});
    fill(tuneOptions(), {QStringLiteral("\"-\" AUTO"), QStringLiteral("Y YES ALWAYS"),
                         QStringLiteral("N NO NEVER")});
    fill(scanTypeOptions(), {QStringLiteral("Quick Q"), QStringLiteral("Step S")});
    fill(measModeOptions(), {QStringLiteral("Trans T"), QStringLiteral("Fluo F")});
    fill(blockSetupOptions(), {QStringLiteral("Standard S"), QStringLiteral("\"Def. File\" F"),
                               QStringLiteral("\"Def. User\" U")});
    fill(stdTypeOptions(), {QStringLiteral("XAFS"), QStringLiteral("XANES"), QStringLiteral("EXAFS")});
    // Only this step gives a result to check; the option reads return nothing.
    return xrayDataBase().tryLoad(QStringLiteral(":XrayDataBase2.txt"));
}
