// Host graphic buffers: memory from a memfd, mapped shared for the buffer's
// whole life, and GPU-side copies (EGL images over RGBA textures) kept in step
// with it. A process-wide registry maps each buffer's fd to the buffer so that
// the converter stand-in can find the memory and images behind an fd.
//
// This file holds the handle and the allocation; the image registry, the
// transfers, the statistics and the GL state guard have files of their own.
//
// While zero copy is allowed (vizcrop_host/MemoryObject.h), RGBA memory is
// laid out for the driver to import: the header's page comes first and the
// handle's address is the first pixel after it, so the engine and the
// converter see the same bytes at the same address as before; the driver's
// extra rows (it rounds heights up) follow the buffer's bytes and are not
// counted in its size.

#include <ui/GraphicBuffer.h>
#include <android/log.h>
#include <vizcrop_host/HostPlatform.h>
#include <vizcrop_host/MemoryObject.h>
#include <vizcrop_host/Settings.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "BufferAccess.h"
#include "GlState.h"
#include "HostHandle.h"
#include "BufferRegistry.h"
#include "LetGoBackings.h"
#include "Statistics.h"
#include "Transfers.h"

namespace android {

using namespace host::internal;

namespace {

std::atomic<uint32_t> g_strideAlignment{0};
// YCrCb rows' own alignment; 0 follows g_strideAlignment. kUnread until the
// environment has been read.
constexpr uint32_t kUnread = UINT32_MAX;
std::atomic<uint32_t> g_ycrcbStrideAlignment{kUnread};

// The largest row alignment a setting may ask for, in pixels.
constexpr long kMaxAlignment = 4096;

// A row alignment from the environment, read once by its caller: a power of
// two from 2 to kMaxAlignment pixels, as a device's allocator aligns rows
// (an odd one would give YCrCb rows that hold no whole V, U pairs, and no
// converter pads to such a pitch), or 0 where `zeroFollows`. Anything else is
// refused with a warning and `fallback` used.
uint32_t alignmentFromEnvironment(const char* name, uint32_t fallback, bool zeroFollows) {
    const char* text = host::settingText(name);
    if (!text) return fallback;
    long pixels = -1;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end != text && *end == '\0') pixels = number;
    const bool powerOfTwo = pixels >= 2 && pixels <= kMaxAlignment && (pixels & (pixels - 1)) == 0;
    if (powerOfTwo || (zeroFollows && pixels == 0)) return static_cast<uint32_t>(pixels);
    __android_log_print(ANDROID_LOG_WARN, "GraphicBuffer",
                        "%s=%s refused: rows are aligned to a power of two from 2 to %ld "
                        "pixels%s; %u used",
                        name, text, kMaxAlignment, zeroFollows ? " (or 0: the general rule)" : "",
                        fallback);
    return fallback;
}

uint64_t bytesFor(int32_t format, uint64_t stride, uint64_t height) {
    switch (format) {
        case HAL_PIXEL_FORMAT_RGBA_8888:
            return stride * height * 4;
        case HAL_PIXEL_FORMAT_YCrCb_420_SP:
            // Luma rows, then one chroma row for every two luma rows (rounded
            // up, so odd heights keep a full last chroma row).
            return stride * (height + (height + 1) / 2);
        default:
            return 0;
    }
}

host::PendingFailures g_failAllocations, g_failLocks;

}  // namespace

// ---- GraphicBuffer --------------------------------------------------------

GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint32_t u) {
    host::StandInScope scope;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = f;
    usage = u;
    if (g_failAllocations.take(f)) return;

    const uint32_t align = host::strideAlignmentFor(f);
    const uint64_t alignedWidth = (static_cast<uint64_t>(w) + align - 1) / align * align;
    const uint64_t bytes = bytesFor(f, alignedWidth, h);
    if (w == 0 || h == 0 || bytes == 0 || alignedWidth > INT32_MAX || bytes > INT32_MAX) return;

    host::DriverMemory driverMemory;
    int fd = -1;
    void* memory = MAP_FAILED;
    if (f == HAL_PIXEL_FORMAT_RGBA_8888 && host::zeroCopyAllowed() &&
        host::allocateDriverMemory(alignedWidth * 4 * host::memoryRows(height), &driverMemory)) {
        fd = driverMemory.fd;
        memory = driverMemory.data;
    } else {
        fd = memfd_create("vizcrop-graphic-buffer", MFD_CLOEXEC);
        if (fd < 0) return;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        if (memory == MAP_FAILED) {
            ::close(fd);
            return;
        }
    }

    auto* hh = new HostHandle{};
    hh->version = static_cast<int>(sizeof(native_handle_t));
    hh->numFds = 1;
    hh->numInts = static_cast<int>((sizeof(HostHandle) - offsetof(HostHandle, magic)) / sizeof(int));
    hh->fd = fd;
    hh->magic = kHandleMagic;
    hh->format = f;
    hh->width = width;
    hh->height = height;
    hh->stride = static_cast<int>(alignedWidth);
    hh->size = static_cast<int>(bytes);
    hh->address = reinterpret_cast<uintptr_t>(memory);

    stride = hh->stride;
    m_size = static_cast<uint32_t>(bytes);
    handle = reinterpret_cast<const native_handle_t*>(hh);

    g_allocations.fetch_add(1);
    std::lock_guard<std::mutex> lock(g_registryLock);
    Entry& entry = registry()[fd];
    entry.buffer = this;
    entry.memory = driverMemory;
    entry.access->fd = fd;
}

GraphicBuffer::~GraphicBuffer() {
    host::StandInScope scope;
    const HostHandle* hh = hostHandle(this);
    if (!hh) return;
    std::vector<Home> homes;
    host::DriverMemory driverMemory;
    Backing backing;
    std::shared_ptr<BufferAccess> access;
    {
        // Images outlive the buffer as EGL objects; the buffer only forgets
        // them, and its backing stays until the last of them goes.
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it != registry().end()) {
            homes.swap(it->second.homes);
            access = it->second.access;
            driverMemory = it->second.memory;
            retireAfterImages(it->second.backing, it->second.images, &backing);
            registry().erase(it);
        }
    }
    if (access) {
        // Nobody waits any longer for a write lock of this buffer to end.
        {
            std::lock_guard<std::mutex> hold(access->fills);
            access->holder.reset();
            access->writes = false;
        }
        access->unlocked.notify_all();
    }
    for (const Home& home : homes) releaseHome(home);
    letGo(backing);
    if (driverMemory.data) {
        // The driver has a mapping of its own for images still over it.
        host::freeDriverMemory(&driverMemory);
    } else {
        munmap(reinterpret_cast<void*>(hh->address), static_cast<size_t>(hh->size));
        ::close(hh->fd);
    }
    delete hh;
}

status_t GraphicBuffer::lock(uint32_t lockUsage, void** vaddr) {
    host::StandInScope scope;
    const HostHandle* hh = hostHandle(this);
    std::shared_ptr<BufferAccess> access = hh ? accessOf(hh->fd) : nullptr;
    if (!access || g_failLocks.take(format)) {
        if (vaddr) *vaddr = nullptr;
        return NO_MEMORY;
    }
    if (vaddr) *vaddr = reinterpret_cast<void*>(hh->address);
    // Memory the GPU uses where it is, as a device's lock waits on the
    // buffer's fences: what is being drawn there lands, and what is being
    // read from there is read, before the CPU touches it.
    bool shared = false;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        shared = it != registry().end() && it->second.backing.made();
    }
    if (shared && haveContext()) glFinish();
    // One lock at a time (see BufferAccess.h); from a write lock on, no
    // copy is taken of the memory by another thread until the unlock.
    {
        std::lock_guard<std::mutex> hold(access->fills);
        if (access->holder) {
            if (vaddr) *vaddr = nullptr;
            return INVALID_OPERATION;
        }
        access->holder = lockThread();
        access->writes = (lockUsage & GRALLOC_USAGE_SW_WRITE_MASK) != 0;
    }
    noteHeld(access);
    return OK;
}

status_t GraphicBuffer::unlock() {
    host::StandInScope scope;
    const HostHandle* hh = hostHandle(this);
    std::shared_ptr<BufferAccess> access = hh ? accessOf(hh->fd) : nullptr;
    if (!access) return INVALID_OPERATION;

    // An image that could not be brought up to date would show the memory
    // as it was before the write. The refresh holds the fill lock, so an
    // image made meanwhile waits for it and finds the new frame.
    bool refreshed = true;
    {
        std::lock_guard<std::mutex> hold(access->fills);
        if (!access->holder) return INVALID_OPERATION;
        if (access->writes) refreshed = refreshImages(hh);
        access->holder.reset();
        access->writes = false;
    }
    access->unlocked.notify_all();
    return refreshed ? OK : NO_MEMORY;
}

namespace host {

uint32_t setStrideAlignment(uint32_t pixels) {
    uint32_t previous = strideAlignment();
    g_strideAlignment.store(std::max<uint32_t>(pixels, 1));
    return previous;
}

uint32_t strideAlignment() {
    uint32_t current = g_strideAlignment.load();
    if (current == 0) {
        // Read and judged once, whichever thread asks first.
        static const uint32_t fromEnvironment =
            alignmentFromEnvironment("VIZCROP_HOST_STRIDE_ALIGN", 32, false);
        g_strideAlignment.compare_exchange_strong(current, fromEnvironment);
        current = g_strideAlignment.load();
    }
    return current;
}

uint32_t setYCrCbStrideAlignment(uint32_t pixels) {
    const uint32_t previous = ycrcbStrideAlignment();
    g_ycrcbStrideAlignment.store(pixels);
    return previous;
}

uint32_t ycrcbStrideAlignment() {
    uint32_t current = g_ycrcbStrideAlignment.load();
    if (current == kUnread) {
        static const uint32_t fromEnvironment =
            alignmentFromEnvironment("VIZCROP_HOST_STRIDE_ALIGN_YCRCB", 0, true);
        g_ycrcbStrideAlignment.compare_exchange_strong(current, fromEnvironment);
        current = g_ycrcbStrideAlignment.load();
    }
    return current;
}

uint32_t strideAlignmentFor(int32_t format) {
    if (format == HAL_PIXEL_FORMAT_YCrCb_420_SP) {
        const uint32_t own = ycrcbStrideAlignment();
        if (own != 0) return own;
    }
    return strideAlignment();
}

void failNextAllocations(int32_t format, int count) {
    g_failAllocations.set(count, format);
}

void failNextLocks(int32_t format, int count) {
    g_failLocks.set(count, format);
}

}  // namespace host
}  // namespace android
