/*
 * Routes the library's printed lines first, then sets its log threshold unless a non-empty
 * VIZCROP_LOG_PRIORITY has already chosen one.
 */
#include "library/LibraryLog.h"

#include <android/log.h>

#include <cstdlib>

#include "library/LibraryChatter.h"

namespace vizcrop_tool {

void setLibraryLogging(bool verbose) {
    routeLibraryChatter(verbose);
    const char* chosen = std::getenv("VIZCROP_LOG_PRIORITY");
    if (chosen && *chosen) return;
    __android_log_set_minimum_priority(verbose ? ANDROID_LOG_DEBUG : ANDROID_LOG_WARN);
}

}  // namespace vizcrop_tool
