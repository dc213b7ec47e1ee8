/*
 * Defines the logging category the executor's debug output uses.
 */
#include "execdebug.h"

Q_LOGGING_CATEGORY(lcExec, "pravix.exec")
