/*
 * Defines the configuration and start-up logging categories, switchable by name.
 */
#include "appdebug.h"

Q_LOGGING_CATEGORY(lcConfig, "pravix.config")
Q_LOGGING_CATEGORY(lcStartup, "pravix.startup")
