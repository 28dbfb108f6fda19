#include <vizcrop_host/HostLog.h>
#include <vizcrop_host/Settings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace android {
namespace host {

void logLine(const struct __android_logger_data* data, const char* message) {
    static const char kLetters[] = "??VDIWEFS";
    const int priority = data->priority;
    const char letter =
        (priority >= 0 && priority <= ANDROID_LOG_SILENT) ? kLetters[priority] : '?';
    size_t length = message ? std::strlen(message) : 0;
    while (length > 0 && message[length - 1] == '\n') --length;
    std::fprintf(stderr, "%c %s: %.*s\n", letter, data->tag ? data->tag : "",
                 static_cast<int>(length), message ? message : "");
}

int logPriorityFromEnvironment() {
    // A desktop program that embeds the library wants its warnings and
    // errors on standard error, not a dozen INFO lines for every object.
    constexpr int kDefault = ANDROID_LOG_WARN;
    const char* value = settingText("VIZCROP_LOG_PRIORITY");
    if (!value) return kDefault;
    if (std::isdigit(static_cast<unsigned char>(value[0]))) {
        const long number = std::strtol(value, nullptr, 10);
        return (number >= ANDROID_LOG_VERBOSE && number <= ANDROID_LOG_SILENT)
                   ? static_cast<int>(number)
                   : kDefault;
    }
    switch (std::toupper(static_cast<unsigned char>(value[0]))) {
        case 'V': return ANDROID_LOG_VERBOSE;
        case 'D': return ANDROID_LOG_DEBUG;
        case 'I': return ANDROID_LOG_INFO;
        case 'W': return ANDROID_LOG_WARN;
        case 'E': return ANDROID_LOG_ERROR;
        case 'F': return ANDROID_LOG_FATAL;
        case 'S': return ANDROID_LOG_SILENT;
        default: return kDefault;
    }
}

namespace {

// Runs when the library loads, before any program code can log through it.
__attribute__((constructor)) void setUpLog() {
    __android_log_set_logger(logLine);
    __android_log_set_minimum_priority(logPriorityFromEnvironment());
}

}  // namespace
}  // namespace host
}  // namespace android
