// Host stand-in for android::GraphicBuffer, built on the platform's own
// RefBase, native handle and pixel formats (Debian's AOSP headers and
// libutils): an image in shared memory (a memfd mapped for the buffer's whole
// life), described by a native handle whose first fd is the memory and whose
// word at byte offset 40 is the CPU address. GPU-side copies of the buffer are
// kept in step with the memory by the host platform (see
// vizcrop_host/HostPlatform.h).
#pragma once

#include <cstdint>

#include <cutils/native_handle.h>
#include <hardware/gralloc.h>
#include <system/graphics.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

typedef int32_t PixelFormat;

}  // namespace android

// What an EGL image of the native-buffer kind is made from.
struct ANativeWindowBuffer {
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels
    int format = 0;
    uint32_t usage = 0;
    buffer_handle_t handle = nullptr;
};

namespace android {

class GraphicBuffer : public ANativeWindowBuffer, public RefBase {
public:
    // A failed allocation leaves handle null and initCheck() not OK.
    GraphicBuffer(uint32_t width, uint32_t height, PixelFormat format, uint32_t usage);

    status_t initCheck() const { return handle ? OK : NO_MEMORY; }
    uint32_t getWidth() const { return static_cast<uint32_t>(width); }
    uint32_t getHeight() const { return static_cast<uint32_t>(height); }
    uint32_t getStride() const { return static_cast<uint32_t>(stride); }
    PixelFormat getPixelFormat() const { return format; }
    uint32_t getUsage() const { return usage; }
    ANativeWindowBuffer* getNativeBuffer() const {
        return const_cast<GraphicBuffer*>(this);
    }

    // The memory stays mapped outside lock(); lock() only reports the address
    // and unlock() after a CPU write brings the GPU copies up to date
    // (NO_MEMORY when one could not be, for want of memory).
    //
    // One CPU lock at a time, as a device's allocator keeps it: lock() of a
    // buffer that is locked, on any thread and for any usage, is refused with
    // INVALID_OPERATION (*vaddr null) and changes nothing, so the unlock()
    // that follows ends the first lock, and a write with it. unlock() ends
    // the lock whoever calls it; on an unlocked buffer it is refused with
    // INVALID_OPERATION. While a thread holds a write lock, image fills on
    // every other thread wait for its unlock and say once on whom (a WARN
    // line, tag "GraphicBuffer": "waiting for the write lock of buffer fd
    // <fd> held by thread <tid> (<name>)"). A thread that ends holding a lock
    // has it released, logged at WARN ("thread <tid> (<name>) ended holding
    // the write lock of buffer fd <fd>: released"); a thread started later
    // never inherits it, even where the system gives it the ended thread's
    // id.
    status_t lock(uint32_t usage, void** vaddr);
    status_t unlock();

    // Bytes of memory behind the buffer.
    uint32_t byteSize() const { return m_size; }

private:
    ~GraphicBuffer() override;

    uint32_t m_size = 0;
};

}  // namespace android
