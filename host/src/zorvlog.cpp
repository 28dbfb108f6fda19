#include <zorvlog/zorvlog.h>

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
    const char* value = std::getenv(name.c_str());
    const int bits = value ? static_cast<int>(std::strtol(value, nullptr, 0)) & 0x7F : 0;
    if (mask) *mask = static_cast<signed char>(bits);
    return bits;
}

extern "C" unsigned __zorvlog_query_count(void) {
    return g_queries.load(std::memory_order_relaxed);
}
