/*
 * Defines the logging category that the plan code logs through.
 */
#include "plandebug.h"

Q_LOGGING_CATEGORY(lcPlan, "pravix.plan")
