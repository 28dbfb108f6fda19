// What the host stand-ins did, for tests and for the benchmark's breakdown
// of a crop's time.
#pragma once

#include <cstdint>

namespace android {
namespace host {

// What the stand-ins did since the last resetStats(), for tests and for the
// benchmark's breakdown of a crop's time. The stand-ins do on the CPU what a
// device's GPU and drivers do, so their time is not the engine's.
struct Stats {
    uint64_t uploads;          // image fills from memory
    uint64_t uploadedBytes;    // bytes of memory read for them
    uint64_t readBacks;        // images read back into memory
    uint64_t readBackBytes;
    uint64_t conversions;      // YUV-to-RGB conversions on upload
    uint64_t nanoseconds;      // wall time inside every stand-in call (buffers, images,
                               // uploads, read-backs, the colour converter), each
                               // moment counted once when one stand-in calls another
    uint64_t skippedUploads;   // image creations that found the buffer's memory
                               // already on the GPU (unchanged since its last fill)
    uint64_t uploadNanoseconds;     // part of `nanoseconds` spent filling images
    uint64_t readBackNanoseconds;   // part spent reading images back
    uint64_t yuvConversions;        // RGB-to-YUV conversions by the converter stand-in
    uint64_t yuvConversionNanoseconds;  // part spent in them (read-backs excluded)
    uint64_t keptTextures;     // textures held now for images' homes, including those
                               // waiting for their context to be current to be deleted
                               // (a level, not a count: resetStats leaves it alone)
    uint64_t homesOverMemory;  // of those, textures whose texels are memory the CPU
                               // sees (zero copy, vizcrop_host/MemoryObject.h); a level
    uint64_t letGoBytes;       // texels of zero-copy backings of destroyed buffers, kept
                               // a while for textures still bound to them; a level
    uint64_t allocations;      // graphic buffers given memory, of every format
};
Stats stats();
void resetStats();

// Counts the calling scope's wall time into Stats::nanoseconds unless an
// enclosing scope on this thread already does. Every stand-in entry point
// opens one.
class StandInScope {
public:
    StandInScope();
    ~StandInScope();
    StandInScope(const StandInScope&) = delete;
    StandInScope& operator=(const StandInScope&) = delete;

private:
    int64_t m_start;
};

// The colour converter stand-in reports each RGB-to-YUV conversion here.
void recordYuvConversion(uint64_t nanoseconds);

}  // namespace host
}  // namespace android
