/*
 * Defines the lcStars logging category under the name pravix.stars.
 */
#include "starsdebug.h"

Q_LOGGING_CATEGORY(lcStars, "pravix.stars")
