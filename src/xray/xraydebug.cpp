/*
 * Defines the logging category lcXray, named "pravix.xray", for the X-ray table code.
 */
#include "xraydebug.h"

Q_LOGGING_CATEGORY(lcXray, "pravix.xray")
