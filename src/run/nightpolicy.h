#pragma once

#include "exec.h"

#include <QString>

// What a run does by itself while nobody watches: retakes, the ring current,
// the lost STARS server and the prompt nobody answers. Every policy is off
// unless its configuration key is set (PROMPT_OVERDUE_MIN only notifies, and
// only with NOTIFY_CMD).
struct NightPolicy {
    // BEAM_CURRENT NODE MIN_MA [SETTLE_S] [EVENT]
    struct Beam {
        QString node;                // empty: the ring current is not followed
        double minMa = 0;
        double settleSeconds = 120;
        QString event = QStringLiteral("_ChangedValue");
        // BEAM_NODE_LOST_S: a node that leaves during a hold keeps it this long.
        double nodeLostSeconds = 600;
    };

    RetakePolicy retake;             // RETAKE_ON_ERROR, RETAKE_DELAY_S, SKIP_FAILED, RETAKE_ON_TARGET_RESTART
    Beam beam;
    // Why the BEAM_CURRENT line cannot be used, or empty.
    QString beamError;
    double reconnectSeconds = 0;     // STARS_RECONNECT_S; 0: wait for the operator's Connect
    double promptOverdueMinutes = 15; // PROMPT_OVERDUE_MIN; 0: never

    // Every key of the night from the configuration store, read here only.
    static NightPolicy fromConfig();
    // The value of a BEAM_CURRENT line; false, with why, when it cannot be used.
    static bool parseBeam(const QString &value, Beam &beam, QString *why);
};
