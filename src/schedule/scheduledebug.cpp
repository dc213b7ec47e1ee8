/*
 * Defines the lcSchedule logging category used by the schedule editor's debug messages.
 */
#include "scheduledebug.h"

Q_LOGGING_CATEGORY(lcSchedule, "pravix.schedule")
