// Backings of destroyed buffers (see LetGoBackings.h).
#include "LetGoBackings.h"

#include <algorithm>
#include <mutex>

#include "BufferRegistry.h"

namespace android {
namespace host {
namespace internal {
namespace {

// Backings of destroyed buffers, each with the images made from it that are
// still alive. Guarded by g_registryLock; never destroyed, like the registry.
struct Waiting {
    Backing backing;
    std::vector<EGLImageKHR> images;
};
std::vector<Waiting>& waiting() {
    static auto* all = new std::vector<Waiting>();
    return *all;
}

constexpr size_t kLetGoKept = 4;
std::mutex g_keptLock;
std::vector<Backing>& kept() {
    static std::vector<Backing> backings;
    return backings;
}
size_t g_keptBytes = 0;  // guarded by g_keptLock

}  // namespace

void retireAfterImages(const Backing& backing, const std::vector<Image>& images, Backing* now) {
    *now = Backing{};
    if (!backing.made()) return;
    // Every image of a buffer with a backing is over it.
    if (images.empty()) {
        *now = backing;
        return;
    }
    Waiting entry{backing, {}};
    for (const Image& image : images) entry.images.push_back(image.image);
    waiting().push_back(entry);
}

void imageDestroyed(EGLImageKHR image) {
    Backing last;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto& all = waiting();
        for (auto it = all.begin(); it != all.end(); ++it) {
            auto found = std::find(it->images.begin(), it->images.end(), image);
            if (found == it->images.end()) continue;
            it->images.erase(found);
            if (it->images.empty()) {
                last = it->backing;
                all.erase(it);
            }
            break;
        }
    }
    letGo(last);
}

void letGo(Backing backing) {
    if (!backing.made()) return;
    // The driver keeps a mapping of its own for as long as it needs one.
    freeDriverMemory(&backing.shadow);
    backing.texels = nullptr;
    std::vector<Backing> doomed;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        auto& all = kept();
        all.push_back(backing);
        g_keptBytes += backing.bytes;
        while (all.size() > kLetGoKept || (all.size() > 1 && g_keptBytes > kLetGoKeptBytes)) {
            doomed.push_back(all.front());
            g_keptBytes -= all.front().bytes;
            all.erase(all.begin());
        }
    }
    for (const Backing& old : doomed) destroyBacking(old);
}

size_t letGoKeptBytes() {
    std::lock_guard<std::mutex> lock(g_keptLock);
    return g_keptBytes;
}

}  // namespace internal
}  // namespace host
}  // namespace android
