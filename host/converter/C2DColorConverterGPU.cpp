// Host stand-in for the GPU colour-converter library: RGBA 8888 in (format 6),
// YCrCb 4:2:0 semi-planar out (format 9, V before U), BT.601 limited range,
// converted on the CPU with libyuv.
//
// Memory layout:
// - Source: `height` rows of width x 4 bytes, one directly after the other,
//   at srcData. When srcFd is a host graphic buffer with a live EGL image, the
//   image is first read back into the buffer's memory, which is what a device
//   driver importing the fd would see.
// - Destination: `height` luma rows, then the chroma rows directly after
//   them, every row at the destination's pitch: the buffer's stride when
//   dstFd is a host graphic buffer, the width otherwise.
//   A host buffer gets (height + 1) / 2 chroma rows, as many as its allocator
//   reserves. Other memory is taken to hold width x height x 1.5 bytes
//   (truncated) and nothing is written past that: with an odd height the last
//   chroma row is written only as far as that count reaches. Where the pitch
//   is an odd width, each chroma row loses its last U byte.
// - A source or destination host buffer too small for the image is refused
//   before anything is written.
//
// convertBuffer returns 0, or a negative errno value: -EINVAL for a null
// address, -EIO when a live image could not be read back, -ENOSPC for a host
// buffer too small; -1 when a test hook made it fail.
//
// getBufferRequirements: port 0 describes the source (size = width x height
// x 4 bytes), port 1 the destination at width pitch (size = width x height x
// 1.5 bytes, truncated); any other port is refused.
//
// Test hooks (host only, C linkage, see the end of the file): pending
// failures of the factory, of convertBuffer and of getBufferRequirements, and
// counters of the calls that reached the library. The environment variable
// VIZCROP_C2D_FAIL, read at every call, makes the named operations fail for
// as long as it is set: a comma-separated list of "create", "convert" and
// "requirements".
#include "C2DColorConverterGPU.h"

#include <libyuv/convert_from_argb.h>
#include <vizcrop_host/HostPlatform.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#define C2D_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int32_t kFormatRGBA8888 = 6;
constexpr int32_t kFormatYCrCb420SP = 9;
// Large enough for any camera frame, small enough that every byte count
// below fits in 32 bits.
constexpr uint32_t kMaxSide = 16384;

// ---- test hooks -----------------------------------------------------------

enum Operation { kCreate, kConvert, kRequirements, kDestroy, kOperations };
constexpr const char* kOperationNames[kOperations] = {"create", "convert", "requirements",
                                                      "destroy"};

std::atomic<int> g_pendingFailures[kOperations];
std::atomic<long> g_calls[kOperations];
std::atomic<long> g_live{0};

int operationByName(const char* name) {
    if (!name) return -1;
    for (int op = 0; op < kOperations; ++op) {
        if (std::strcmp(name, kOperationNames[op]) == 0) return op;
    }
    return -1;
}

bool environmentFails(Operation op) {
    const char* list = std::getenv("VIZCROP_C2D_FAIL");
    if (!list) return false;
    const size_t length = std::strlen(kOperationNames[op]);
    for (const char* word = list; *word;) {
        const char* end = std::strchr(word, ',');
        const size_t wordLength = end ? static_cast<size_t>(end - word) : std::strlen(word);
        if (wordLength == length && std::strncmp(word, kOperationNames[op], length) == 0) {
            return true;
        }
        if (!end) break;
        word = end + 1;
    }
    return false;
}

// Counts the call and says whether a test asked for it to fail.
bool called(Operation op) {
    g_calls[op].fetch_add(1);
    int pending = g_pendingFailures[op].load();
    while (pending > 0 && !g_pendingFailures[op].compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0 || environmentFails(op);
}

// ---- memory checks --------------------------------------------------------

// Bytes from `data` to the end of the host buffer's memory; 0 when `data`
// lies outside it.
size_t bytesAfter(const android::host::BufferInfo& info, const void* data) {
    const auto* begin = static_cast<const uint8_t*>(info.address);
    const auto* at = static_cast<const uint8_t*>(data);
    if (at < begin || at >= begin + info.size) return 0;
    return static_cast<size_t>(begin + info.size - at);
}

// Reports the scope's wall time as one RGB-to-YUV conversion.
class ConversionTimer {
public:
    ConversionTimer() : m_start(std::chrono::steady_clock::now()) {}
    ~ConversionTimer() {
        const auto spent = std::chrono::steady_clock::now() - m_start;
        android::host::recordYuvConversion(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
    }
    ConversionTimer(const ConversionTimer&) = delete;
    ConversionTimer& operator=(const ConversionTimer&) = delete;

private:
    std::chrono::steady_clock::time_point m_start;
};

// ---- the converter --------------------------------------------------------

// ABGRToNV21 over stripes of rows on the stand-ins' threads. Each stripe
// starts on an even row, so it owns whole chroma rows.
bool toNV21(const uint8_t* rgba, int width, int height, uint8_t* luma, int lumaPitch,
            uint8_t* chroma, int chromaPitch) {
    std::atomic<bool> failed{false};
    android::host::forEachStripe(height, 2, android::host::minStripeRows(width), [&](int first, int end) {
        if (libyuv::ABGRToNV21(rgba + static_cast<size_t>(first) * width * 4, width * 4,
                               luma + static_cast<size_t>(first) * lumaPitch, lumaPitch,
                               chroma + static_cast<size_t>(first / 2) * chromaPitch, chromaPitch,
                               width, end - first) != 0) {
            failed.store(true);
        }
    });
    return !failed.load();
}

class HostColorConverter final : public C2DColorConverterGPU {
public:
    HostColorConverter(uint32_t width, uint32_t height) : m_width(width), m_height(height) {
        g_live.fetch_add(1);
    }
    ~HostColorConverter() override { g_live.fetch_sub(1); }

    HostColorConverter(const HostColorConverter&) = delete;
    HostColorConverter& operator=(const HostColorConverter&) = delete;

    int convertBuffer(int srcFd, void* srcBase, void* srcData, int dstFd, void* dstBase,
                      void* dstData) override;
    int getBufferRequirements(int port, C2DBufferRequirements* requirements) override;

    // Callers make and destroy a converter around every conversion; the
    // storage of the last few is kept for the next ones instead of going back
    // to the heap each time.
    static void* operator new(size_t size);
    static void operator delete(void* storage, size_t size);

private:
    const uint32_t m_width;
    const uint32_t m_height;
};

constexpr int kKeptConverters = 4;
alignas(HostColorConverter) unsigned char
    g_converterSlots[kKeptConverters][sizeof(HostColorConverter)];
std::atomic<bool> g_converterSlotUsed[kKeptConverters];

void* HostColorConverter::operator new(size_t size) {
    for (int i = 0; i < kKeptConverters && size == sizeof(HostColorConverter); ++i) {
        if (!g_converterSlotUsed[i].exchange(true)) return g_converterSlots[i];
    }
    return ::operator new(size);
}

void HostColorConverter::operator delete(void* storage, size_t /*size*/) {
    for (int i = 0; i < kKeptConverters; ++i) {
        if (storage == g_converterSlots[i]) {
            g_converterSlotUsed[i].store(false);
            return;
        }
    }
    ::operator delete(storage);
}

int HostColorConverter::convertBuffer(int srcFd, void* srcBase, void* srcData, int dstFd,
                                      void* dstBase, void* dstData) {
    android::host::StandInScope scope;
    if (called(kConvert)) return -1;
    if (!srcBase || !srcData || !dstBase || !dstData) return -EINVAL;

    const size_t width = m_width;
    const size_t height = m_height;
    const size_t chromaRowBytes = (width + 1) / 2 * 2;
    const size_t fullChromaRows = (height + 1) / 2;

    android::host::BufferInfo source{};
    if (android::host::lookupBuffer(srcFd, &source)) {
        if (source.images > 0 && !android::host::readBackImage(srcFd)) return -EIO;
        if (bytesAfter(source, srcData) < uint64_t{width} * height * 4) return -ENOSPC;
    }

    size_t pitch = width;
    size_t chromaBudget = width * height / 2;  // what width x height x 1.5 leaves after luma
    android::host::BufferInfo destination{};
    if (android::host::lookupBuffer(dstFd, &destination)) {
        pitch = destination.stride;
        const uint64_t lastRow = chromaRowBytes < pitch ? chromaRowBytes : pitch;
        const uint64_t chromaBytes = uint64_t{pitch} * (fullChromaRows - 1) + lastRow;
        const uint64_t needed = uint64_t{pitch} * height + chromaBytes;
        if (pitch < width || bytesAfter(destination, dstData) < needed) return -ENOSPC;
        chromaBudget = static_cast<size_t>(chromaBytes);
    }

    const auto* rgba = static_cast<const uint8_t*>(srcData);
    auto* luma = static_cast<uint8_t*>(dstData);
    uint8_t* chroma = luma + pitch * height;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    ConversionTimer timer;

    if (chromaRowBytes <= pitch && pitch * (fullChromaRows - 1) + chromaRowBytes <= chromaBudget) {
        return toNV21(rgba, w, h, luma, static_cast<int>(pitch), chroma, static_cast<int>(pitch))
                   ? 0
                   : -EINVAL;
    }

    // The chroma rows do not all fit whole: convert them aside and keep what fits.
    std::vector<uint8_t> scratch(chromaRowBytes * fullChromaRows);
    if (!toNV21(rgba, w, h, luma, static_cast<int>(pitch), scratch.data(),
                static_cast<int>(chromaRowBytes))) {
        return -EINVAL;
    }
    const size_t rowBytes = chromaRowBytes < pitch ? chromaRowBytes : pitch;
    for (size_t row = 0; row < fullChromaRows; ++row) {
        const size_t offset = row * pitch;
        if (offset >= chromaBudget) break;
        const size_t keep = chromaBudget - offset < rowBytes ? chromaBudget - offset : rowBytes;
        std::memcpy(chroma + offset, scratch.data() + row * chromaRowBytes, keep);
    }
    return 0;
}

int HostColorConverter::getBufferRequirements(int port, C2DBufferRequirements* requirements) {
    android::host::StandInScope scope;
    if (called(kRequirements)) return -1;
    if (!requirements || (port != 0 && port != 1)) return -EINVAL;

    const bool source = port == 0;
    requirements->width = static_cast<int32_t>(m_width);
    requirements->height = static_cast<int32_t>(m_height);
    requirements->stride = static_cast<int32_t>(source ? m_width * 4 : m_width);  // bytes
    requirements->sliceHeight = static_cast<int32_t>(m_height);
    requirements->alignment = 1;
    requirements->planes = source ? 1 : 2;
    requirements->size = source ? m_width * m_height * 4 : m_width * m_height * 3 / 2;
    requirements->reserved[0] = 0;
    requirements->reserved[1] = 0;
    return 0;
}

}  // namespace

extern "C" {

C2D_EXPORT C2DColorConverterGPU* createC2DColorConverterGPU(uint32_t width, uint32_t height,
                                                            uint32_t dstWidth, uint32_t dstHeight,
                                                            int32_t srcFormat, int32_t dstFormat,
                                                            int32_t /*flags*/,
                                                            int32_t /*reserved*/) {
    android::host::StandInScope scope;
    if (called(kCreate)) return nullptr;
    if (srcFormat != kFormatRGBA8888 || dstFormat != kFormatYCrCb420SP) return nullptr;
    // No scaling: the destination is the source's size.
    if (dstWidth != width || dstHeight != height) return nullptr;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    return new HostColorConverter(width, height);
}

C2D_EXPORT void destroyC2DColorConverterGPU(C2DColorConverterGPU* converter) {
    android::host::StandInScope scope;
    g_calls[kDestroy].fetch_add(1);
    delete converter;
}

// Makes the next `count` calls of an operation fail ("create": the factory
// returns null; "convert": convertBuffer returns -1; "requirements":
// getBufferRequirements returns -1 and leaves the record alone). A count of
// 0 cancels. Returns 0, or -1 for a name it does not know.
C2D_EXPORT int vizcrop_c2d_fail_next(const char* operation, int count) {
    const int op = operationByName(operation);
    if (op < 0 || op == kDestroy) return -1;
    g_pendingFailures[op].store(count > 0 ? count : 0);
    return 0;
}

// Calls that reached the library since the last reset, failed ones included:
// "create", "convert", "requirements", "destroy"; "live" is the number of
// converter objects that exist now. -1 for a name it does not know.
C2D_EXPORT long vizcrop_c2d_calls(const char* operation) {
    if (operation && std::strcmp(operation, "live") == 0) return g_live.load();
    const int op = operationByName(operation);
    return op < 0 ? -1 : g_calls[op].load();
}

// Cancels pending failures and clears the call counters (not "live").
C2D_EXPORT void vizcrop_c2d_reset(void) {
    for (int op = 0; op < kOperations; ++op) {
        g_pendingFailures[op].store(0);
        g_calls[op].store(0);
    }
}

}  // extern "C"
