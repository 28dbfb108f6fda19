// Making and destroying the EGL images of host buffers. An image is made
// from a home of the current context (Homes.h): one that already holds the
// memory, one without live images filled again, or a new one.
#include <vizcrop_host/HostPlatform.h>

#include <vector>

#include "BufferRegistry.h"
#include "GlState.h"
#include "HostHandle.h"
#include "LetGoBackings.h"
#include "Pins.h"
#include "Statistics.h"
#include "Transfers.h"

namespace android {
namespace host {
namespace internal {
namespace {

PendingFailures g_failImages;

// What createImage learns of the buffer under the registry's lock.
struct Look {
    uint64_t generation = 0, backingGeneration = 0;
    DriverMemory memory;
    Backing backing;
    bool tryBacking = false;
    // This context's homes (the first few), and those of other contexts.
    static constexpr size_t kMaxCandidates = 4;
    Home candidates[kMaxCandidates];
    size_t candidateCount = 0;
    std::vector<Home> elsewhere;
    // A YCrCb frame is converted into the backing's texels, which every
    // context's homes over it show: while a live image over it may be drawn
    // from elsewhere, this image gets a home of its own storage instead.
    bool backingShared = false;
};

bool look(int fd, EGLDisplay display, EGLContext context, Look* seen) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(fd);
    if (it == registry().end()) return false;
    Entry& entry = it->second;
    seen->generation = entry.generation;
    seen->backingGeneration = entry.backingGeneration;
    seen->memory = entry.memory;
    seen->backing = entry.backing;
    seen->tryBacking = !entry.backingTried;
    entry.backingTried = true;
    seen->backingShared = shownElsewhere(entry, true);
    for (const Home& home : entry.homes) {
        if (home.context == context && home.display == display) {
            if (seen->candidateCount < Look::kMaxCandidates) {
                seen->candidates[seen->candidateCount++] = home;
            }
        } else {
            seen->elsewhere.push_back(home);
        }
    }
    return true;
}

// Homes of other contexts whose context is gone (their textures went with
// it), so that a buffer that outlives many short-lived contexts does not
// keep a home for each.
void addGone(const std::vector<Home>& homes, std::vector<uint64_t>* gone) {
    for (const Home& home : homes) {
        if (!contextAlive(home.display, home.context)) gone->push_back(home.serial);
    }
}

// Makes the buffer's backing when it has none yet, or again when its display
// was terminated since (the image went with it), and records it.
void keepBackingCurrent(const HostHandle& hh, Look* seen) {
    if (seen->backing.made() && !backingAlive(seen->backing)) {
        letGo(seen->backing);
        seen->backing = Backing{};
        seen->tryBacking = true;
    }
    if (!seen->tryBacking) return;
    makeBacking(hh, seen->memory, &seen->backing);
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(hh.fd);
    if (it != registry().end()) {
        it->second.backing = seen->backing;
    } else {
        letGo(seen->backing);
        seen->backing = Backing{};
    }
}

// A YCrCb home that holds the current memory serves as it is (the GPU never
// writes back into such a buffer here); any home without live images can be
// filled again in place. An empty home when neither is there. *fill says
// whether the chosen home needs filling.
Home chooseHome(const HostHandle& hh, const Look& seen, std::vector<uint64_t>* gone, bool* fill) {
    Home chosen{};
    *fill = true;
    for (size_t i = 0; i < seen.candidateCount; ++i) {
        const Home& home = seen.candidates[i];
        if (!usable(home)) {
            gone->push_back(home.serial);
            continue;
        }
        const uint64_t holds = home.overMemory ? seen.backingGeneration : home.generation;
        const bool yuv = hh.format == HAL_PIXEL_FORMAT_YCrCb_420_SP;
        if (yuv && holds == seen.generation) {
            *fill = false;
            return home;
        }
        // Filling a home over the backing writes what other contexts show.
        const bool fillable = !(yuv && home.overMemory && seen.backingShared);
        if (home.images == 0 && fillable && chosen.serial == 0) chosen = home;
    }
    return chosen;
}

// Records the new image and, when `keep`, its home; forgets the gone homes.
// False when the buffer went meanwhile (nothing is recorded then).
bool record(int fd, EGLImageKHR image, const Home& chosen, bool keep, bool fill,
            uint64_t generation, const std::vector<uint64_t>& gone) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(fd);
    if (it == registry().end()) return false;
    Entry& entry = it->second;
    if (fill && chosen.overMemory) entry.backingGeneration = generation;
    for (uint64_t serial : gone) {
        if (findHome(entry.homes, serial)) {
            forgetHome(entry.homes, serial);
            g_keptTextures.fetch_sub(1);
        }
    }
    const EGLContext context = eglGetCurrentContext();
    const std::thread::id maker = std::this_thread::get_id();
    if (!keep) {
        entry.images.push_back(Image{image, 0, context, maker, chosen.overMemory});
        return true;
    }
    Home* home = findHome(entry.homes, chosen.serial);
    if (!home) {
        entry.homes.push_back(chosen);
        home = &entry.homes.back();
        g_keptTextures.fetch_add(1);
        if (chosen.overMemory) g_homesOverMemory.fetch_add(1);
    }
    ++home->images;
    if (fill) home->generation = generation;
    entry.images.push_back(Image{image, chosen.serial, context, maker, chosen.overMemory});
    return true;
}

}  // namespace
}  // namespace internal

using namespace internal;

EGLImageKHR createImage(GraphicBuffer* buffer) {
    StandInScope scope;
    const HostHandle* hh = buffer ? hostHandle(buffer) : nullptr;
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLContext context = eglGetCurrentContext();
    if (!hh || display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return EGL_NO_IMAGE_KHR;
    if (g_failImages.take()) return EGL_NO_IMAGE_KHR;
    // The memory read below is a whole frame that was unlocked, and what is
    // recorded of the fill stays true until this image is made.
    const std::shared_ptr<BufferAccess> access = accessOf(hh->fd);
    if (!access) return EGL_NO_IMAGE_KHR;
    FillScope fillScope(*access);

    // Where the buffer stands, what is gone, and its backing.
    Look seen;
    if (!look(hh->fd, display, context, &seen)) return EGL_NO_IMAGE_KHR;
    std::vector<uint64_t> gone;
    addGone(seen.elsewhere, &gone);
    collectOrphans();
    keepBackingCurrent(*hh, &seen);
    GlStateGuard guard;

    // The home, and the image made from it.
    bool fill = true;
    Home chosen = chooseHome(*hh, seen, &gone, &fill);
    const bool fresh = chosen.serial == 0;
    bool keep = true;
    if (fresh) {
        chosen = newHome();
        const bool ownStorage =
            hh->format == HAL_PIXEL_FORMAT_YCrCb_420_SP && seen.backingShared;
        keep = makeHomeTexture(*hh, ownStorage ? Backing{} : seen.backing, &chosen);
    } else {
        glBindTexture(GL_TEXTURE_2D, chosen.texture);
    }
    const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE,
                                 EGL_NONE};
    EGLImageKHR image = extensions().createImage(
        display, context, EGL_GL_TEXTURE_2D_KHR,
        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(chosen.texture)), attributes);
    if (image == EGL_NO_IMAGE_KHR) {
        if (fresh) glDeleteTextures(1, &chosen.texture);
        return image;
    }

    // Its contents.
    if (fill && !fillHome(*hh, chosen, seen.backing)) {
        // No memory to fill it: no image, as a device allocator out of
        // memory gives none.
        extensions().destroyImage(display, image);
        if (fresh) glDeleteTextures(1, &chosen.texture);
        return EGL_NO_IMAGE_KHR;
    }
    if (!fill) g_skippedUploads.fetch_add(1);

    keep = record(hh->fd, image, chosen, keep, fill, seen.generation, gone) && keep;
    // Without a home to keep, the image holds the storage alone.
    if (!keep && fresh) glDeleteTextures(1, &chosen.texture);
    return image;
}

bool destroyImage(EGLImageKHR image) {
    StandInScope scope;
    if (image == EGL_NO_IMAGE_KHR) return false;
    // A home whose last image goes stays as the buffer's GPU copy for the
    // next image, unless the buffer already has a spare home in that context.
    std::vector<Home> surplus;
    bool inUse = false;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        // Another thread is filling or reading it: the last of them destroys it.
        inUse = deferDestroy(image, eglGetCurrentDisplay());
        for (auto& [fd, entry] : registry()) {
            auto& images = entry.images;
            for (auto at = images.begin(); at != images.end();) {
                if (at->image != image) {
                    ++at;
                    continue;
                }
                Home* home = findHome(entry.homes, at->home);
                at = images.erase(at);
                if (!home || --home->images > 0) continue;
                for (const Home& other : entry.homes) {
                    if (other.serial != home->serial && other.images == 0 &&
                        other.context == home->context) {
                        surplus.push_back(*home);
                        forgetHome(entry.homes, home->serial);
                        break;
                    }
                }
            }
        }
    }
    for (const Home& home : surplus) releaseHome(home);
    if (inUse) return true;
    const bool destroyed = extensions().destroyImage(eglGetCurrentDisplay(), image) == EGL_TRUE;
    imageDestroyed(image);
    return destroyed;
}

void failNextImages(int count) {
    g_failImages.set(count);
}

}  // namespace host
}  // namespace android
