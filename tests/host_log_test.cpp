// The host's log on Debian's liblog: the line format users see on standard
// error, the default minimum priority, and VIZCROP_LOG_PRIORITY.
#include <gtest/gtest.h>
#include <unistd.h>

#include <android/log.h>
#include <vizcrop_host/HostLog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PlatformBridge.h"

namespace {

// Runs `log` with standard error sent to a temporary file, and returns what
// was written there.
template <typename Log>
std::string stderrOf(Log&& log) {
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    log();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

}  // namespace

// First in the program, before anything changes the minimum: ctest starts it
// with VIZCROP_LOG_PRIORITY unset unless the user set it.
TEST(HostLog, MinimumAtStartIsWhatTheEnvironmentAsks) {
    EXPECT_EQ(__android_log_get_minimum_priority(), android::host::logPriorityFromEnvironment());
}

TEST(HostLog, LinesReachStandardErrorAsPriorityTagMessage) {
    const int previous = __android_log_set_minimum_priority(ANDROID_LOG_INFO);
    const std::string seen = stderrOf([] {
        __android_log_print(ANDROID_LOG_DEBUG, vizcrop::platform::kLogTag, "[%s] dropped", "test");
        __android_log_print(ANDROID_LOG_INFO, vizcrop::platform::kLogTag, "[%s] success\n", "doFaceCrop");
        __android_log_print(ANDROID_LOG_ERROR, vizcrop::platform::kLogTag, "[%s] failed %d", "test", 3);
    });
    __android_log_set_minimum_priority(previous);
    EXPECT_EQ(seen,
              "I libImageRetriever: [doFaceCrop] success\n"
              "E libImageRetriever: [test] failed 3\n")
        << "a message's own line feed must not add a blank line, and DEBUG stays quiet at INFO";
}

TEST(HostLog, PriorityFromTheEnvironment) {
    const struct {
        const char* value;  // null: unset
        int expected;
    } cases[] = {
        // Unset or unreadable: warnings and errors only, as a desktop
        // program that embeds the library expects.
        {nullptr, ANDROID_LOG_WARN}, {"", ANDROID_LOG_WARN},     {"D", ANDROID_LOG_DEBUG},
        {"debug", ANDROID_LOG_DEBUG}, {"v", ANDROID_LOG_VERBOSE}, {"I", ANDROID_LOG_INFO},
        {"W", ANDROID_LOG_WARN},     {"E", ANDROID_LOG_ERROR},   {"S", ANDROID_LOG_SILENT},
        {"3", ANDROID_LOG_DEBUG},    {"6", ANDROID_LOG_ERROR},   {"0", ANDROID_LOG_WARN},
        {"42", ANDROID_LOG_WARN},    {"x", ANDROID_LOG_WARN},
    };
    const char* original = std::getenv("VIZCROP_LOG_PRIORITY");
    const std::string kept = original ? original : "";
    for (const auto& c : cases) {
        if (c.value) {
            setenv("VIZCROP_LOG_PRIORITY", c.value, 1);
        } else {
            unsetenv("VIZCROP_LOG_PRIORITY");
        }
        EXPECT_EQ(android::host::logPriorityFromEnvironment(), c.expected)
            << "VIZCROP_LOG_PRIORITY=" << (c.value ? c.value : "(unset)");
    }
    if (original) {
        setenv("VIZCROP_LOG_PRIORITY", kept.c_str(), 1);
    } else {
        unsetenv("VIZCROP_LOG_PRIORITY");
    }
}
