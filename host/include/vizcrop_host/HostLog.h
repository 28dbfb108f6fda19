// The host's log set-up. The log is Debian's liblog; its own standard-error
// logger prints "tag P date pid tid message", and it drops DEBUG lines unless
// a lower minimum is set. When this library loads it installs logLine as the
// logger, which prints "D libImageRetriever: [doFaceCrop] success" (one line
// feed per message, whatever the message ends with), and sets the minimum
// priority from VIZCROP_LOG_PRIORITY: a number, or one of V D I W E F S; WARN
// when unset or unreadable, so a program that embeds the library shows its
// warnings and errors only.
#pragma once

#include <android/log.h>

namespace android {
namespace host {

// The host's logger. Whoever installs a logger of its own and is done with it
// puts this one back: this liblog has no call that reports the current
// logger, and a null logger makes the next line crash.
void logLine(const struct __android_logger_data* data, const char* message);

// The minimum priority VIZCROP_LOG_PRIORITY asks for (WARN when unset).
int logPriorityFromEnvironment();

}  // namespace host
}  // namespace android
