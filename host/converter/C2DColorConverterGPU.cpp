// Host stand-in for the GPU colour-converter library: RGBA 8888 in (format 6),
// YCrCb 4:2:0 semi-planar out (format 9, V before U), BT.601 limited range,
// converted on the CPU with libyuv.
//
// It behaves as a device converter does: it knows only what its callers hand
// it (width and height at creation, fds and addresses at conversion) and never
// asks a graphic buffer for its stride.
//
// Memory layout:
// - Source: `height` rows of width x 4 bytes, one directly after the other,
//   at srcData. When srcFd is a host graphic buffer with a live EGL image, the
//   image is first read back into the buffer's memory, which is what a device
//   driver importing the fd would see.
// - Destination: `height` luma rows, then (height + 1) / 2 chroma rows
//   directly after them, every row at the converter's own pitch: the width
//   rounded up to the pitch alignment, and up to an even count so that each
//   chroma row holds whole V, U pairs. The alignment, in pixels, is the one
//   the allocator stand-in gives YCrCb buffers (a device's converter and
//   allocator follow one platform rule), unless VIZCROP_C2D_PITCH_ALIGN says
//   otherwise (read once) or vizcrop_c2d_set_pitch_alignment() sets it; a
//   converter keeps the pitch it was created with. Bytes between the width
//   and the pitch are left alone.
//
// Before anything is written, both sides are checked against the memory
// behind their fd: for a host graphic buffer, the bytes from the address to
// the end of that buffer's memory; for any other fd, the size of the file
// behind it, the address taken as the start of that memory. The source needs
// width x 4 x height bytes, the destination pitch x (height + chroma rows)
// (the last chroma row counted whole). An fd of -1, an fd whose size cannot
// be learnt, or memory too small is refused: nothing is written, a line goes
// to standard error, and the refusal is counted (vizcrop_c2d_overruns). A
// device converter would overrun or fault there; nothing is clipped to fit.
//
// convertBuffer returns 0, or a negative errno value: -EINVAL for a null
// address, -EBADF for an fd of -1 or one whose size cannot be learnt,
// -ENOSPC for memory too small, -EIO when a live image could not be read
// back; -1 when a test hook made it fail.
//
// getBufferRequirements: port 0 describes the source (stride width x 4
// bytes, size width x height x 4 bytes), port 1 the destination (stride the
// pitch in bytes, size as checked above); any other port is refused.
//
// Test hooks (host only, C linkage, see the end of the file): pending
// failures of the factory, of convertBuffer and of getBufferRequirements,
// counters of the calls that reached the library, the pitch alignment, and
// the count of refused conversions. The environment variable
// VIZCROP_C2D_FAIL, read at every call, makes the named operations fail for
// as long as it is set: a comma-separated list of "create", "convert" and
// "requirements".
#include "C2DColorConverterGPU.h"

#include <libyuv/convert_from_argb.h>
#include <vizcrop_host/HostPlatform.h>
#include <vizcrop_host/Settings.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define C2D_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int32_t kFormatRGBA8888 = 6;
constexpr int32_t kFormatYCrCb420SP = 9;
// The allocator's format code of YCrCb 4:2:0 semi-planar buffers.
constexpr int32_t kHalFormatYCrCb420SP = 0x11;
// Large enough for any camera frame, small enough that every byte count
// below fits in 32 bits.
constexpr uint32_t kMaxSide = 16384;

// ---- test hooks -----------------------------------------------------------

enum Operation { kCreate, kConvert, kRequirements, kDestroy, kOperations };
constexpr const char* kOperationNames[kOperations] = {"create", "convert", "requirements",
                                                      "destroy"};

android::host::PendingFailures g_pendingFailures[kOperations];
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
    const char* list = android::host::settingText("VIZCROP_C2D_FAIL");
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
    return g_pendingFailures[op].take() || environmentFails(op);
}

// ---- pitch and memory checks ----------------------------------------------

// -1: not read from the environment yet; 0: the allocator's YCrCb rule.
std::atomic<int> g_pitchAlignment{-1};
std::atomic<long> g_overruns{0};

// The setting: a fixed alignment in pixels, or 0 to follow the allocator.
int pitchSetting() {
    int current = g_pitchAlignment.load();
    if (current < 0) {
        long pixels = 0;
        android::host::settingNumber("VIZCROP_C2D_PITCH_ALIGN", &pixels);
        const int chosen = pixels > 0 && pixels <= static_cast<long>(kMaxSide) ? static_cast<int>(pixels) : 0;
        g_pitchAlignment.compare_exchange_strong(current, chosen);
        current = g_pitchAlignment.load();
    }
    return current;
}

// A device's converter and allocator place YCrCb rows by one platform rule,
// so by default the pitch is what the allocator gives a YCrCb buffer of the
// width.
uint32_t pitchAlignment() {
    const int setting = pitchSetting();
    if (setting > 0) return static_cast<uint32_t>(setting);
    return std::max<uint32_t>(android::host::strideAlignmentFor(kHalFormatYCrCb420SP), 1);
}

uint32_t pitchFor(uint32_t width) {
    const uint32_t align = pitchAlignment();
    const uint32_t pitch = (width + align - 1) / align * align;
    return pitch + pitch % 2;
}

// Bytes the memory behind `fd` offers from `data` on, or -1 when that cannot
// be learnt. A host graphic buffer is known by its registry entry; any other
// fd by the size of its file, `data` being the start of that memory.
int64_t bytesBehind(int fd, const void* data) {
    if (fd < 0) return -1;
    android::host::BufferInfo info{};
    if (android::host::lookupBuffer(fd, &info)) {
        const auto* begin = static_cast<const uint8_t*>(info.address);
        const auto* at = static_cast<const uint8_t*>(data);
        if (at < begin || at >= begin + info.size) return 0;
        return begin + info.size - at;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size < 0) return -1;
    return static_cast<int64_t>(status.st_size);
}

// 0 when `needed` bytes fit behind `fd`; otherwise counts the refusal, says
// why on standard error and returns the status to report.
int checkFits(const char* side, int fd, const void* data, uint64_t needed) {
    const int64_t available = bytesBehind(fd, data);
    if (available >= 0 && static_cast<uint64_t>(available) >= needed) return 0;
    g_overruns.fetch_add(1);
    if (available < 0) {
        std::fprintf(stderr, "c2d stand-in: refused a conversion: %s fd %d has no size to check "
                             "%llu bytes against\n",
                     side, fd, static_cast<unsigned long long>(needed));
        return -EBADF;
    }
    std::fprintf(stderr, "c2d stand-in: refused a conversion: %s needs %llu bytes, fd %d has "
                         "%lld from the address on\n",
                 side, static_cast<unsigned long long>(needed), fd,
                 static_cast<long long>(available));
    return -ENOSPC;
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
    HostColorConverter(uint32_t width, uint32_t height)
        : m_width(width), m_height(height), m_pitch(pitchFor(width)) {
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
    uint64_t destinationBytes() const {
        return uint64_t{m_pitch} * (m_height + (m_height + 1) / 2);
    }

    const uint32_t m_width;
    const uint32_t m_height;
    const uint32_t m_pitch;  // bytes of every destination row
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

    if (int refused = checkFits("source", srcFd, srcData, uint64_t{m_width} * 4 * m_height)) {
        return refused;
    }
    if (int refused = checkFits("destination", dstFd, dstData, destinationBytes())) {
        return refused;
    }
    android::host::BufferInfo source{};
    if (android::host::lookupBuffer(srcFd, &source) && source.images > 0 &&
        !android::host::readBackImage(srcFd)) {
        return -EIO;
    }

    auto* luma = static_cast<uint8_t*>(dstData);
    uint8_t* chroma = luma + static_cast<size_t>(m_pitch) * m_height;
    const int pitch = static_cast<int>(m_pitch);
    ConversionTimer timer;
    return toNV21(static_cast<const uint8_t*>(srcData), static_cast<int>(m_width),
                  static_cast<int>(m_height), luma, pitch, chroma, pitch)
               ? 0
               : -EINVAL;
}

int HostColorConverter::getBufferRequirements(int port, C2DBufferRequirements* requirements) {
    android::host::StandInScope scope;
    if (called(kRequirements)) return -1;
    if (!requirements || (port != 0 && port != 1)) return -EINVAL;

    const bool source = port == 0;
    requirements->width = static_cast<int32_t>(m_width);
    requirements->height = static_cast<int32_t>(m_height);
    requirements->stride = static_cast<int32_t>(source ? m_width * 4 : m_pitch);  // bytes
    requirements->sliceHeight = static_cast<int32_t>(m_height);
    requirements->alignment = 1;
    requirements->planes = source ? 1 : 2;
    requirements->size = static_cast<uint32_t>(source ? uint64_t{m_width} * m_height * 4
                                                      : destinationBytes());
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
    g_pendingFailures[op].set(count);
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

// Conversions refused because the memory behind an fd could not hold what
// was to be read or written, since the process started. vizcrop_c2d_reset
// leaves it alone, so a run can insist at its end that there were none.
C2D_EXPORT long vizcrop_c2d_overruns(void) {
    return g_overruns.load();
}

// Sets the pitch alignment of converters created from now on, in pixels; 0
// (or below) follows the allocator's YCrCb rule again. Returns the previous
// setting (0 when it followed the allocator).
C2D_EXPORT int vizcrop_c2d_set_pitch_alignment(int pixels) {
    const int previous = pitchSetting();
    g_pitchAlignment.store(pixels > 0 && pixels <= static_cast<int>(kMaxSide) ? pixels : 0);
    return previous;
}

// Cancels pending failures and clears the call counters (not "live").
C2D_EXPORT void vizcrop_c2d_reset(void) {
    for (int op = 0; op < kOperations; ++op) {
        g_pendingFailures[op].set(0);
        g_calls[op].store(0);
    }
}

}  // extern "C"
