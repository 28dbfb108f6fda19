// The fill lock of host buffers (see BufferAccess.h).
#include "BufferAccess.h"

#include "BufferRegistry.h"

namespace android {
namespace host {
namespace internal {

std::shared_ptr<BufferAccess> accessOf(int fd) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(fd);
    return it == registry().end() ? nullptr : it->second.access;
}

FillScope::FillScope(BufferAccess& access) : m_hold(access.fills) {
    access.unlocked.wait(m_hold, [&] {
        return access.writers == 0 || access.lastWriter == std::this_thread::get_id();
    });
}

}  // namespace internal
}  // namespace host
}  // namespace android
