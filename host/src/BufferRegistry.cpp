// The registry of host buffers by fd (see BufferRegistry.h).
#include "BufferRegistry.h"

#include <vizcrop_host/HostPlatform.h>

#include "Statistics.h"

namespace android {
namespace host {
namespace internal {

std::mutex g_registryLock;

// Never destroyed, like a device allocator's own bookkeeping: buffers held by
// objects of static storage are released at exit, after every static made
// later than they were is gone.
std::map<int, Entry>& registry() {
    static auto* entries = new std::map<int, Entry>();
    return *entries;
}

bool shownElsewhere(const Entry& entry, bool overMemoryOnly) {
    for (const Image& image : entry.images) {
        if ((image.overMemory || !overMemoryOnly) && image.elsewhere()) return true;
    }
    return false;
}

}  // namespace internal

using namespace internal;

bool lookupBuffer(int fd, BufferInfo* info) {
    StandInScope scope;
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(fd);
    if (it == registry().end()) return false;
    if (info) {
        const HostHandle* hh = hostHandle(it->second.buffer);
        *info = BufferInfo{static_cast<uint32_t>(hh->width),
                           static_cast<uint32_t>(hh->height),
                           static_cast<uint32_t>(hh->stride),
                           hh->format,
                           reinterpret_cast<void*>(hh->address),
                           static_cast<uint32_t>(hh->size),
                           static_cast<uint32_t>(it->second.images.size()),
                           static_cast<uint32_t>(it->second.memory.data
                                                     ? kDriverMemoryHeaderBytes
                                                     : 0)};
    }
    return true;
}

}  // namespace host
}  // namespace android
