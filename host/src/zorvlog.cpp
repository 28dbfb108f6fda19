#include <zorvlog/zorvlog.h>
#include <vizcrop_host/Settings.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {
std::atomic<unsigned> g_queries{0};
}

// Like a device's service, the answer is cached in the caller's mask byte, so
// a module asks once per process.
extern "C" int __zorvlog_init_mask(const char* tag, int /*level*/, signed char* mask) {
    g_queries.fetch_add(1, std::memory_order_relaxed);
    std::string name = std::string("ZORVLOG_MASK_") + (tag ? tag : "");
    long value = 0;
    android::host::settingNumber(name.c_str(), &value, 0);
    const int bits = static_cast<int>(value) & 0x7F;
    if (mask) *mask = static_cast<signed char>(bits);
    return bits;
}

extern "C" unsigned __zorvlog_query_count(void) {
    return g_queries.load(std::memory_order_relaxed);
}
