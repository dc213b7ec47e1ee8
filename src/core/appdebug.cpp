#include "appdebug.h"

Q_LOGGING_CATEGORY(lcConfig, "pravix.config")
// Start-up's debug lines are for the tests that drive the program; off unless
// QT_LOGGING_RULES asks for them.
Q_LOGGING_CATEGORY(lcStartup, "pravix.startup", QtInfoMsg)
