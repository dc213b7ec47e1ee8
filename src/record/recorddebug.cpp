/*
 * Defines the logging category lcRecord under the name pravix.record.
 */
#include "recorddebug.h"

Q_LOGGING_CATEGORY(lcRecord, "pravix.record")
