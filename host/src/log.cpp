// Host log: one line per message on standard error, or handed to the logger a
// test or a user installed.
#include <android/log.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A minimum of -1 means the environment has not been consulted yet; storing -1 through the setter
// makes the next query read it again.
constexpr int32_t kUnset = -1;
std::atomic<int32_t> g_minimum{kUnset};
std::atomic<__android_logger_function> g_logger{nullptr};

// A leading digit makes the value a number ("5" gives 5); otherwise the first letter decides in
// either case, so "warning" gives WARN. Unset, empty or unrecognised values give INFO.
int32_t priorityFromEnvironment() {
    const char* value = std::getenv("VIZCROP_LOG_PRIORITY");
    if (!value || !*value) return ANDROID_LOG_INFO;
    if (std::isdigit(static_cast<unsigned char>(value[0]))) {
        return static_cast<int32_t>(std::strtol(value, nullptr, 10));
    }
    switch (std::toupper(static_cast<unsigned char>(value[0]))) {
        case 'V': return ANDROID_LOG_VERBOSE;
        case 'D': return ANDROID_LOG_DEBUG;
        case 'I': return ANDROID_LOG_INFO;
        case 'W': return ANDROID_LOG_WARN;
        case 'E': return ANDROID_LOG_ERROR;
        case 'F': return ANDROID_LOG_FATAL;
        case 'S': return ANDROID_LOG_SILENT;
        default: return ANDROID_LOG_INFO;
    }
}

int32_t minimumPriority() {
    int32_t current = g_minimum.load(std::memory_order_relaxed);
    if (current == kUnset) {
        int32_t fromEnv = priorityFromEnvironment();
        // Stores only while still unset, so a minimum set by another thread meanwhile is kept, and
        // the reload below returns it.
        g_minimum.compare_exchange_strong(current, fromEnv);
        current = g_minimum.load(std::memory_order_relaxed);
    }
    return current;
}

char priorityLetter(int32_t priority) {
    // Indexed by priority: 0 and 1 print '?', 2 prints 'V', 8 prints 'S'.
    static const char kLetters[] = "??VDIWEFS";
    return (priority >= 0 && priority <= ANDROID_LOG_SILENT) ? kLetters[priority] : '?';
}

}  // namespace

extern "C" {

void __android_log_stderr_logger(const struct __android_log_message* m) {
    // Messages may end in a line feed of their own; print exactly one.
    size_t length = std::strlen(m->message);
    while (length > 0 && m->message[length - 1] == '\n') --length;
    // The precision stops the print before the trailing line feeds: "done\n\n" has length 6,
    // trimmed to 4.
    std::fprintf(stderr, "%c %s: %.*s\n", priorityLetter(m->priority), m->tag ? m->tag : "",
                 static_cast<int>(length), m->message);
}

void __android_log_set_logger(__android_logger_function logger) {
    g_logger.store(logger);
}

int32_t __android_log_set_minimum_priority(int32_t priority) {
    // Resolves the environment's value first, so the caller gets the minimum in force and can
    // restore it later.
    int32_t previous = minimumPriority();
    g_minimum.store(priority);
    return previous;
}

int32_t __android_log_get_minimum_priority(void) {
    return minimumPriority();
}

int __android_log_write(int prio, const char* tag, const char* text) {
    if (prio < minimumPriority()) return 0;
    __android_log_message message{sizeof(__android_log_message), 0, prio, tag, nullptr, 0, text};
    // A null logger selects the standard error one.
    __android_logger_function logger = g_logger.load();
    (logger ? logger : __android_log_stderr_logger)(&message);
    return 1;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    // Tested before formatting, so a dropped message costs no vsnprintf.
    if (prio < minimumPriority()) return 0;
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 bytes is cut off, still null-terminated.
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return __android_log_write(prio, tag, text);
}

}  // extern "C"
