// Test hooks of the host stand-ins: failures on request, as a device's
// allocator, EGL or converter out of memory would give them, and the one
// counter of pending failures behind every such hook.
#pragma once

#include <cstdint>
#include <mutex>

namespace android {
namespace host {

// The next `count` calls that match fail: a run of failures a test asked
// for, for one key (a buffer format, an operation) or for any (key 0).
// set() with a count of 0 cancels. Safe to use from several threads.
class PendingFailures {
public:
    void set(int count, int32_t key = 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_key = key;
        m_count = count > 0 ? count : 0;
    }
    // Takes one failure when one is pending for `key`.
    bool take(int32_t key = 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count == 0 || (m_key != 0 && m_key != key)) return false;
        --m_count;
        return true;
    }

private:
    std::mutex m_lock;
    int32_t m_key = 0;
    int m_count = 0;
};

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

}  // namespace host
}  // namespace android
