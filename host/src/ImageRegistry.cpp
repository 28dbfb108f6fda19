// The image registry: buffers by fd, their live images and kept textures
// ("homes"), homes orphaned by buffers destroyed away from their context,
// and the making and destroying of images.
#include "ImageRegistry.h"

#include <vizcrop_host/HostPlatform.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "GlState.h"
#include "HostHandle.h"
#include "Statistics.h"
#include "Transfers.h"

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

namespace {

// Homes of buffers that were destroyed while their context was not current,
// deleted the next time it is (or forgotten once the context is gone).
std::vector<Home>& orphans() {
    static auto* homes = new std::vector<Home>();
    return *homes;
}
std::atomic<bool> g_haveOrphans{false};

// Images in use by a transfer, and whether they were destroyed meanwhile.
struct Pin {
    EGLImageKHR image;
    int uses;
    bool destroyed;
    EGLDisplay display;  // where the deferred destroy goes
};
std::vector<Pin>& pins() {
    static auto* all = new std::vector<Pin>();
    return *all;
}

Pin* findPin(EGLImageKHR image) {
    for (Pin& pin : pins()) {
        if (pin.image == image) return &pin;
    }
    return nullptr;
}

// Backings of destroyed buffers, each with the images made from it that are
// still alive.
struct Retired {
    Backing backing;
    std::vector<EGLImageKHR> images;
};
std::vector<Retired>& retiredBackings() {
    static auto* all = new std::vector<Retired>();
    return *all;
}

// After the EGL image is destroyed: the backing it was the last image of,
// when its buffer is gone too, is retired.
void imageDestroyed(EGLImageKHR image) {
    Backing last;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto& all = retiredBackings();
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
    retireBacking(last);
}

std::atomic<uint64_t> g_nextSerial{1};
std::atomic<int> g_failImages{0};

// Without object labels a kept texture cannot be told from another object
// that took its name, so nothing is kept.
bool homesKept() {
    return extensions().objectLabel && extensions().getObjectLabel;
}

void labelFor(uint64_t serial, char (&text)[40]) {
    std::snprintf(text, sizeof(text), "vizcrop-host %llu", static_cast<unsigned long long>(serial));
}

Home newHome(EGLDisplay display, EGLContext context, uint64_t serial) {
    Home home;
    home.display = display;
    home.context = context;
    home.texture = 0;
    home.serial = serial;
    home.generation = 0;
    home.images = 0;
    return home;
}

}  // namespace

Home* findHome(Entry& entry, uint64_t serial) {
    for (Home& home : entry.homes) {
        if (home.serial == serial) return &home;
    }
    return nullptr;
}

void forgetHome(Entry& entry, uint64_t serial) {
    auto& homes = entry.homes;
    homes.erase(std::remove_if(homes.begin(), homes.end(),
                               [&](const Home& home) { return home.serial == serial; }),
                homes.end());
}

bool usable(const Home& home) {
    if (!homesKept() || eglGetCurrentContext() != home.context ||
        eglGetCurrentDisplay() != home.display || !glIsTexture(home.texture)) {
        return false;
    }
    char expected[40], seen[40] = {};
    labelFor(home.serial, expected);
    GLsizei length = 0;
    extensions().getObjectLabel(GL_TEXTURE, home.texture, sizeof(seen), &length, seen);
    return std::strcmp(expected, seen) == 0;
}

void releaseHome(const Home& home) {
    if (home.overMemory) g_homesOverMemory.fetch_sub(1);
    if (usable(home)) {
        glDeleteTextures(1, &home.texture);
        g_keptTextures.fetch_sub(1);
        return;
    }
    std::lock_guard<std::mutex> lock(g_registryLock);
    orphans().push_back(home);
    g_haveOrphans.store(true);
}

void collectOrphans() {
    if (!g_haveOrphans.load()) return;
    const EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT) return;
    std::vector<Home> mine;
    std::vector<Home> others;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        for (const Home& home : orphans()) {
            (home.context == context ? mine : others).push_back(home);
        }
        orphans().clear();
    }
    for (const Home& home : mine) {
        if (usable(home)) glDeleteTextures(1, &home.texture);
        g_keptTextures.fetch_sub(1);
    }
    std::vector<Home> kept;
    for (const Home& home : others) {
        EGLint unused = 0;
        if (eglQueryContext(home.display, home.context, EGL_CONFIG_ID, &unused)) {
            kept.push_back(home);
        } else {
            g_keptTextures.fetch_sub(1);
        }
    }
    // The queries above may have failed on purpose; a successful one leaves
    // the caller no EGL error of ours.
    EGLint unused = 0;
    eglQueryContext(eglGetCurrentDisplay(), context, EGL_CONFIG_ID, &unused);
    std::lock_guard<std::mutex> lock(g_registryLock);
    orphans().insert(orphans().end(), kept.begin(), kept.end());
    g_haveOrphans.store(!orphans().empty());
}

namespace {

// A texture of the current context bound to the buffer's backing: its
// texels are the backing's memory.
GLuint textureOverBacking(const Backing& backing) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(backing.image));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

// A new texture of the buffer's size in the current context, bound to
// GL_TEXTURE_2D: bound to the buffer's backing when it has one (above), else
// with storage of GL's own. It is labelled with `serial` when the context
// keeps labels; *labelled says whether it does (only a labelled texture can
// be kept).
GLuint makeHomeTexture(const HostHandle& h, const Backing& backing, Home* home, bool* labelled) {
    GLuint texture = 0;
    if (backing.made()) {
        texture = textureOverBacking(backing);
        home->overMemory = true;
    } else {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, h.width, h.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    const uint64_t serial = home->serial;
    *labelled = false;
    const auto* names = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (homesKept() && names && std::strstr(names, "GL_KHR_debug")) {
        char label[40];
        labelFor(serial, label);
        extensions().objectLabel(GL_TEXTURE, texture, -1, label);
        Home made = newHome(eglGetCurrentDisplay(), eglGetCurrentContext(), serial);
        made.texture = texture;
        *labelled = usable(made);
    }
    return texture;
}

}  // namespace
}  // namespace internal

using namespace internal;

EGLImageKHR createImage(GraphicBuffer* buffer) {
    StandInScope scope;
    const HostHandle* hh = buffer ? hostHandle(buffer) : nullptr;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    if (!hh || display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return EGL_NO_IMAGE_KHR;
    int pending = g_failImages.load();
    while (pending > 0 && !g_failImages.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) return EGL_NO_IMAGE_KHR;
    // The memory read below is a whole frame that was unlocked, and what is
    // recorded of the fill stays true until this image is made.
    const std::shared_ptr<BufferAccess> access = accessOf(hh->fd);
    if (!access) return EGL_NO_IMAGE_KHR;
    FillScope fillScope(*access);

    // This context's homes of the buffer, and where the memory stands.
    // Homes of other contexts are looked at too: one whose context is gone
    // (its texture went with it) is forgotten, or a buffer that outlives many
    // short-lived contexts would keep a home for each.
    constexpr size_t kMaxCandidates = 4;
    Home candidates[kMaxCandidates];
    size_t candidateCount = 0;
    std::vector<Home> elsewhere;
    uint64_t generation = 0, backingGeneration = 0;
    DriverMemory bufferMemory;
    Backing backing;
    bool tryBacking = false;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it == registry().end()) return EGL_NO_IMAGE_KHR;
        generation = it->second.generation;
        backingGeneration = it->second.backingGeneration;
        bufferMemory = it->second.memory;
        backing = it->second.backing;
        tryBacking = !it->second.backingTried;
        it->second.backingTried = true;
        for (const Home& home : it->second.homes) {
            if (home.context == context && home.display == display) {
                if (candidateCount < kMaxCandidates) candidates[candidateCount++] = home;
            } else {
                elsewhere.push_back(home);
            }
        }
    }
    std::vector<uint64_t> gone;
    for (const Home& home : elsewhere) {
        EGLint unused = 0;
        if (!eglQueryContext(home.display, home.context, EGL_CONFIG_ID, &unused)) {
            gone.push_back(home.serial);
        }
    }
    if (!elsewhere.empty()) {
        // The queries above may have failed on purpose; a successful one
        // leaves the caller no EGL error of ours.
        EGLint unused = 0;
        eglQueryContext(display, context, EGL_CONFIG_ID, &unused);
    }
    collectOrphans();
    if (backing.made() && !backingAlive(backing)) {
        // The display was terminated since: the image went with it.
        retireBacking(backing);
        backing = Backing{};
        tryBacking = true;
    }
    if (tryBacking) makeBacking(*hh, bufferMemory, &backing);
    if (tryBacking) {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it != registry().end()) {
            it->second.backing = backing;
        } else {
            retireBacking(backing);
            backing = Backing{};
        }
    }
    GlStateGuard guard;

    // A YCrCb home that holds the current memory serves as it is (the GPU
    // never writes back into such a buffer here); any home without live
    // images can be filled again in place; otherwise a new home is made.
    Home chosen{};
    bool fill = true;
    for (size_t i = 0; i < candidateCount; ++i) {
        const Home& home = candidates[i];
        if (!usable(home)) {
            gone.push_back(home.serial);
            continue;
        }
        const uint64_t holds = home.overMemory ? backingGeneration : home.generation;
        const bool current = hh->format == HAL_PIXEL_FORMAT_YCrCb_420_SP && holds == generation;
        if (current) {
            chosen = home;
            fill = false;
            break;
        }
        if (home.images == 0 && chosen.serial == 0) chosen = home;
    }
    const bool fresh = chosen.serial == 0;
    bool keep = true;
    if (fresh) {
        chosen = newHome(display, context, g_nextSerial.fetch_add(1));
        chosen.texture = makeHomeTexture(*hh, backing, &chosen, &keep);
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
    if (fill && !fillHome(*hh, chosen, backing)) {
        // No memory to fill it: no image, as a device allocator out of
        // memory gives none.
        extensions().destroyImage(display, image);
        if (fresh) glDeleteTextures(1, &chosen.texture);
        return EGL_NO_IMAGE_KHR;
    }
    if (!fill) {
        g_skippedUploads.fetch_add(1);
    }

    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it == registry().end()) {
            keep = false;
        } else {
            Entry& entry = it->second;
            if (fill && chosen.overMemory) entry.backingGeneration = generation;
            for (uint64_t serial : gone) {
                if (findHome(entry, serial)) {
                    forgetHome(entry, serial);
                    g_keptTextures.fetch_sub(1);
                }
            }
            if (keep) {
                Home* home = findHome(entry, chosen.serial);
                if (!home) {
                    entry.homes.push_back(chosen);
                    home = &entry.homes.back();
                    g_keptTextures.fetch_add(1);
                    if (chosen.overMemory) g_homesOverMemory.fetch_add(1);
                }
                ++home->images;
                if (fill) home->generation = generation;
                entry.images.push_back(Image{image, chosen.serial});
            } else {
                entry.images.push_back(Image{image, 0});
            }
        }
    }
    // Without a home to keep, the image holds the storage alone.
    if (!keep && fresh) glDeleteTextures(1, &chosen.texture);
    return image;
}

void internal::pinImage(EGLImageKHR image) {
    if (Pin* pin = findPin(image)) {
        ++pin->uses;
    } else {
        pins().push_back(Pin{image, 1, false, EGL_NO_DISPLAY});
    }
}

void internal::unpinImages(const EGLImageKHR* images, size_t count) {
    std::vector<Pin> last;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto& all = pins();
        for (size_t i = 0; i < count; ++i) {
            Pin* pin = findPin(images[i]);
            if (!pin || --pin->uses > 0) continue;
            if (pin->destroyed) last.push_back(*pin);
            all.erase(all.begin() + (pin - all.data()));
        }
    }
    for (const Pin& pin : last) {
        extensions().destroyImage(pin.display, pin.image);
        imageDestroyed(pin.image);
    }
}

void internal::retireAfterImages(const Backing& backing, const std::vector<Image>& images,
                                 Backing* now) {
    *now = Backing{};
    if (!backing.made()) return;
    // Every image of a buffer with a backing is over it.
    if (images.empty()) {
        *now = backing;
        return;
    }
    Retired retired{backing, {}};
    for (const Image& image : images) retired.images.push_back(image.image);
    retiredBackings().push_back(retired);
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
        if (Pin* pin = findPin(image)) {
            pin->destroyed = true;
            pin->display = eglGetCurrentDisplay();
            inUse = true;
        }
        for (auto& [fd, entry] : registry()) {
            auto& images = entry.images;
            for (auto at = images.begin(); at != images.end();) {
                if (at->image != image) {
                    ++at;
                    continue;
                }
                Home* home = findHome(entry, at->home);
                at = images.erase(at);
                if (!home || --home->images > 0) continue;
                for (auto other = entry.homes.begin(); other != entry.homes.end(); ++other) {
                    if (other->serial != home->serial && other->images == 0 &&
                        other->context == home->context) {
                        surplus.push_back(*home);
                        forgetHome(entry, home->serial);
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

void failNextImages(int count) {
    g_failImages.store(count);
}

}  // namespace host
}  // namespace android
