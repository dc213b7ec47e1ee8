/*
 * Defines lcWeb, the "pravix.web" logging category the web code writes to.
 */
#include "webdebug.h"

Q_LOGGING_CATEGORY(lcWeb, "pravix.web")
