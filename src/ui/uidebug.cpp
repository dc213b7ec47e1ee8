/*
 * Defines the logging category that the UI code writes its debug and warning lines under.
 */
#include "uidebug.h"

Q_LOGGING_CATEGORY(lcUi, "pravix.ui")
