#pragma once

#include "datafile.h"
#include "quality.h"

#include <QString>
#include <QStringList>

// The data check of each scan, as the configuration sets it: where the
// measurement program writes its files, how long one may take to appear and
// settle, the table's columns, where a spectrum is poor or bad, and whether a
// bad one is measured again. An empty DATA_DIR means no check at all.
struct QualitySettings {
    QString dataDir;                 // DATA_DIR, absolute; empty: off
    double waitSeconds = 30;         // QUALITY_WAIT_S
    DataColumns columns;             // DATA_COLUMNS; empty: the 9809 layout
    QualityThresholds thresholds;    // the QUALITY_* keys
    bool retakePoor = false;         // RETAKE_POOR 1: a "bad" entry is measured once more
    // Values that could not be used, in words, with what is used instead.
    QStringList problems;

    bool enabled() const { return !dataDir.isEmpty(); }

    // Every key of the check, read here and nowhere else.
    static QualitySettings fromConfig();
};
