// Host stand-in for the Android log: __android_log_print plus the logger and
// minimum-priority hooks of the modern log API. Lines go to standard error as
// "D tag: message" unless a logger is installed. The default minimum priority
// is INFO; the environment variable VIZCROP_LOG_PRIORITY (a number, or one of
// V D I W E F) changes it when the first line is logged.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

struct __android_log_message {
    size_t struct_size;
    int32_t buffer_id;
    int32_t priority;
    const char* tag;
    const char* file;
    uint32_t line;
    const char* message;
};

typedef void (*__android_logger_function)(const struct __android_log_message* log_message);

int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_write(int prio, const char* tag, const char* text);

// Installs the function that receives every line at or above the minimum
// priority; null restores the standard-error logger.
void __android_log_set_logger(__android_logger_function logger);
void __android_log_stderr_logger(const struct __android_log_message* log_message);

// Returns the previous minimum priority.
int32_t __android_log_set_minimum_priority(int32_t priority);
int32_t __android_log_get_minimum_priority(void);

#ifdef __cplusplus
}
#endif
