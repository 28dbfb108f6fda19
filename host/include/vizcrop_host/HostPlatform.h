// Host-only side of the graphic buffer stand-in: how a buffer in shared memory
// reaches the GPU on a machine where the GPU cannot use that memory directly.
//
// Each EGL image of a buffer is backed by an RGBA texture of the buffer's size
// in the context current when the image was made (the image's home; the
// stand-in keeps it for the buffer's life). CPU writes reach the images when
// an image is made and when a write lock ends; GPU writes reach memory when
// readBackImage() is called (the converter stand-in does this when it is
// handed a buffer's fd). A 0x11 (YCrCb 4:2:0) buffer is converted to RGB on
// the way up, BT.601 limited range.
//
// Memory changes are counted by unlock() after a write lock. A YCrCb buffer
// whose memory has not changed since its home in the current context was
// last filled gets its next image from that home as it is, without another
// conversion: several crops of one unchanged frame upload it once. So writes
// to the memory outside a write lock reach a buffer's first image in a
// context but not an image made again later; and GPU writes into a YCrCb
// buffer's image (which never reach its memory here) are seen by images made
// again from the same home.
//
// Every call that touches GL needs a current context, and saves and restores
// each binding and setting it changes.
#pragma once

#include <cstdint>
#include <type_traits>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace android {
class GraphicBuffer;

namespace host {

// Row pitch of new buffers: the width rounded up to this many pixels. The
// default is 32; VIZCROP_HOST_STRIDE_ALIGN overrides it at start-up, and tests
// set it to reach the paths where stride and width differ. Returns the
// previous value. Values below 1 are taken as 1.
uint32_t setStrideAlignment(uint32_t pixels);
uint32_t strideAlignment();

// Makes an EGL image of the buffer on the current display and fills it from
// the buffer's memory (or takes an unchanged YCrCb frame's last fill, above).
// EGL_NO_IMAGE_KHR on failure (eglGetError() then says why when EGL failed).
EGLImageKHR createImage(GraphicBuffer* buffer);

// Forgets the image in whichever buffer holds it and destroys it on the
// current display. False when EGL refused.
bool destroyImage(EGLImageKHR image);

struct BufferInfo {
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // pixels
    int32_t format;
    void* address;
    uint32_t size;     // bytes
    uint32_t images;   // live EGL images
    uint32_t offset;   // bytes of the fd's memory before `address` (the driver's
                       // header when the memory is laid out for zero copy)
};

// Describes the live host buffer whose memory fd is `fd`.
bool lookupBuffer(int fd, BufferInfo* info);

// Copies the most recently made live image of the buffer behind `fd` into its
// memory at the buffer's stride. Only RGBA 8888 buffers can be read back.
// False when fd names no host buffer, the buffer has no live image, or it is
// not RGBA.
bool readBackImage(int fd);

// Test hook: make the next `count` image creations fail with EGL_BAD_ALLOC
// semantics (EGL_NO_IMAGE_KHR).
void failNextImages(int count);

// Test hook: the next `count` GraphicBuffer constructions of `format` (0 for
// any format) fail as an allocator out of memory does: no handle. Other
// formats allocate as usual. A count of 0 cancels.
void failNextAllocations(int32_t format, int count);

// Test hook: the next `count` lock() calls on buffers of `format` (0 for any)
// fail: lock() returns NO_MEMORY and writes nullptr to *vaddr. The memory
// stays mapped; only the lock is refused. A count of 0 cancels.
void failNextLocks(int32_t format, int count);

// ---- stripes ----------------------------------------------------------------

// Threads the stand-ins convert with, the caller's included: the cores the
// process may run on, at most 8, or VIZCROP_HOST_THREADS (read once).
unsigned stripeThreads();

// Rows a stripe of `width`-pixel rows needs to be worth another thread.
int minStripeRows(int width);

// Calls work(context, first, end) for row ranges that cover [0, rows), each
// starting at a multiple of `multiple` and, but for the last, at least
// `minRows` long, spread over stripeThreads() threads; returns when all are
// done. Ranges run concurrently, so work must only touch its own rows.
void forEachStripe(int rows, int multiple, int minRows,
                   void (*work)(void* context, int first, int end), void* context);

template <typename Work>
void forEachStripe(int rows, int multiple, int minRows, Work&& work) {
    using Callable = std::remove_reference_t<Work>;
    forEachStripe(
        rows, multiple, minRows,
        [](void* context, int first, int end) { (*static_cast<Callable*>(context))(first, end); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

// ---- statistics -----------------------------------------------------------
//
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
