// What the stand-ins did, for tests and for the benchmark's breakdown of a
// crop's time.
#include "Statistics.h"

#include "LetGoBackings.h"

#include <vizcrop_host/HostPlatform.h>

#include <chrono>
#include <initializer_list>

namespace android {
namespace host {
namespace internal {

std::atomic<uint64_t> g_uploads{0}, g_uploadedBytes{0}, g_readBacks{0}, g_readBackBytes{0},
    g_conversions{0}, g_nanoseconds{0}, g_skippedUploads{0}, g_uploadNanoseconds{0},
    g_readBackNanoseconds{0}, g_yuvConversions{0}, g_yuvConversionNanoseconds{0},
    g_allocations{0};
std::atomic<uint64_t> g_keptTextures{0};
std::atomic<uint64_t> g_homesOverMemory{0};

int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace internal

using namespace internal;

namespace {
// Nesting depth of StandInScope on this thread, so that time inside nested scopes is counted once.
thread_local int t_scopeDepth = 0;
}  // namespace

// Each counter is loaded on its own, so the values may not belong to one instant while other
// threads work. The order must match the fields of Stats.
Stats stats() {
    return Stats{g_uploads.load(),
                 g_uploadedBytes.load(),
                 g_readBacks.load(),
                 g_readBackBytes.load(),
                 g_conversions.load(),
                 g_nanoseconds.load(),
                 g_skippedUploads.load(),
                 g_uploadNanoseconds.load(),
                 g_readBackNanoseconds.load(),
                 g_yuvConversions.load(),
                 g_yuvConversionNanoseconds.load(),
                 g_keptTextures.load(),
                 g_homesOverMemory.load(),
                 letGoKeptBytes(),
                 g_allocations.load()};
}

void resetStats() {
    // g_keptTextures and g_homesOverMemory are left out: they tell what is held now, and zeroing
    // them would lose track of it.
    for (std::atomic<uint64_t>* counter :
         {&g_uploads, &g_uploadedBytes, &g_readBacks, &g_readBackBytes, &g_conversions,
          &g_nanoseconds, &g_skippedUploads, &g_uploadNanoseconds, &g_readBackNanoseconds,
          &g_yuvConversions, &g_yuvConversionNanoseconds, &g_allocations}) {
        counter->store(0);
    }
}

// Only the outermost scope reads the clock; a nested one gets -1 and its destructor adds nothing.
// Scopes on two threads each add their own time, so the total can exceed the wall time.
StandInScope::StandInScope() : m_start(t_scopeDepth++ == 0 ? now() : -1) {}

StandInScope::~StandInScope() {
    --t_scopeDepth;
    if (m_start >= 0) g_nanoseconds.fetch_add(static_cast<uint64_t>(now() - m_start));
}

// The caller measures the time; this adds one conversion and its duration.
void recordYuvConversion(uint64_t nanoseconds) {
    g_yuvConversions.fetch_add(1);
    g_yuvConversionNanoseconds.fetch_add(nanoseconds);
}

}  // namespace host
}  // namespace android
