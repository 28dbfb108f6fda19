// The counters behind host::stats(), shared by the pieces of the stand-ins
// that do the counted work, and a timer that adds a scope's wall time to one
// of them.
#pragma once

#include <atomic>
#include <cstdint>

namespace android {
namespace host {
namespace internal {

extern std::atomic<uint64_t> g_uploads, g_uploadedBytes, g_readBacks, g_readBackBytes,
    g_conversions, g_nanoseconds, g_skippedUploads, g_uploadNanoseconds, g_readBackNanoseconds,
    g_yuvConversions, g_yuvConversionNanoseconds, g_allocations;
// A level, not a count: textures held now for images' homes.
extern std::atomic<uint64_t> g_keptTextures;
// A level: kept textures whose texels are memory.
extern std::atomic<uint64_t> g_homesOverMemory;

// Monotonic nanoseconds.
int64_t now();

// Adds the scope's wall time to one counter.
class Timer {
public:
    explicit Timer(std::atomic<uint64_t>& counter) : m_counter(counter), m_start(now()) {}
    ~Timer() { m_counter.fetch_add(static_cast<uint64_t>(now() - m_start)); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    std::atomic<uint64_t>& m_counter;
    int64_t m_start;
};

}  // namespace internal
}  // namespace host
}  // namespace android
