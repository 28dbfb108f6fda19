// Kept textures and their orphans (see Homes.h).
#include "Homes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "GlState.h"
#include "Statistics.h"

namespace android {
namespace host {
namespace internal {
namespace {

// Guards the orphan list. collectOrphans() lets go of it while it makes GL and EGL calls.
std::mutex g_orphanLock;
// Homes of buffers that were destroyed while their context was not current,
// deleted the next time it is (or forgotten once the context is gone). Never
// destroyed: buffers of static storage are released at exit.
std::vector<Home>& orphans() {
    static auto* homes = new std::vector<Home>();
    return *homes;
}
// Lets collectOrphans() return without taking the lock when nothing waits; stored only with
// g_orphanLock held.
std::atomic<bool> g_haveOrphans{false};
// Starts at 1 because an image's home serial of 0 means that no home was kept.
std::atomic<uint64_t> g_nextSerial{1};

// Without object labels a kept texture cannot be told from another object
// that took its name, so nothing is kept.
bool homesKept() {
    return extensions().objectLabel && extensions().getObjectLabel;
}

// The longest label fits: 13 characters of prefix, up to 20 digits and the terminator make 34 of
// the 40 bytes.
void labelFor(uint64_t serial, char (&text)[40]) {
    std::snprintf(text, sizeof(text), "vizcrop-host %llu", static_cast<unsigned long long>(serial));
}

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

}  // namespace

// The pointer goes into the vector, so it holds only until homes are added or erased.
Home* findHome(std::vector<Home>& homes, uint64_t serial) {
    for (Home& home : homes) {
        if (home.serial == serial) return &home;
    }
    return nullptr;
}

void forgetHome(std::vector<Home>& homes, uint64_t serial) {
    homes.erase(std::remove_if(homes.begin(), homes.end(),
                               [&](const Home& home) { return home.serial == serial; }),
                homes.end());
}

Home newHome() {
    Home home;
    home.display = eglGetCurrentDisplay();
    home.context = eglGetCurrentContext();
    home.serial = g_nextSerial.fetch_add(1);
    return home;
}

// Leaves the new texture bound to GL_TEXTURE_2D. The name is stored before the label checks, so
// after false the caller still has a texture in home->texture, but one that cannot be recognised
// later.
bool makeHomeTexture(const HostHandle& h, const Backing& backing, Home* home) {
    GLuint texture = 0;
    if (backing.made()) {
        texture = textureOverBacking(backing);
        home->overMemory = true;
    } else {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter wants mipmaps; with level 0 alone the texture would be
        // incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, h.width, h.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    home->texture = texture;
    const auto* names = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // eglGetProcAddress may return a pointer for a function the context does not support, so the
    // extension string is asked too.
    if (!homesKept() || !names || !std::strstr(names, "GL_KHR_debug")) return false;
    char label[40];
    labelFor(home->serial, label);
    extensions().objectLabel(GL_TEXTURE, texture, -1, label);
    return usable(*home);
}

// The context is compared before any GL call, since a texture name means something only in its own
// context. The label then settles reuse: if the home of serial 7 lost its texture and the name
// went to another object, that object does not carry "vizcrop-host 7".
bool usable(const Home& home) {
    if (!homesKept() || eglGetCurrentContext() != home.context ||
        eglGetCurrentDisplay() != home.display || !glIsTexture(home.texture)) {
        return false;
    }
    // Zeroed so that a failed label query compares as an empty string and not as stray bytes.
    char expected[40], seen[40] = {};
    labelFor(home.serial, expected);
    GLsizei length = 0;
    extensions().getObjectLabel(GL_TEXTURE, home.texture, sizeof(seen), &length, seen);
    return std::strcmp(expected, seen) == 0;
}

// The over-memory count drops at once, but for an orphan the kept-texture count drops only when
// collectOrphans() settles it.
void releaseHome(const Home& home) {
    if (home.overMemory) g_homesOverMemory.fetch_sub(1);
    if (usable(home)) {
        glDeleteTextures(1, &home.texture);
        g_keptTextures.fetch_sub(1);
        return;
    }
    std::lock_guard<std::mutex> lock(g_orphanLock);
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
        std::lock_guard<std::mutex> lock(g_orphanLock);
        for (const Home& home : orphans()) {
            (home.context == context ? mine : others).push_back(home);
        }
        orphans().clear();
    }
    for (const Home& home : mine) {
        // A name that fails the check may belong to someone else by now and is left alone; the
        // home is given up and counted off either way.
        if (usable(home)) glDeleteTextures(1, &home.texture);
        g_keptTextures.fetch_sub(1);
    }
    std::vector<Home> kept;
    for (const Home& home : others) {
        if (contextAlive(home.display, home.context)) {
            kept.push_back(home);
        } else {
            g_keptTextures.fetch_sub(1);
        }
    }
    std::lock_guard<std::mutex> lock(g_orphanLock);
    // Added to the list, not assigned over it: releaseHome() on another thread may have put new
    // orphans there while the lock was free.
    orphans().insert(orphans().end(), kept.begin(), kept.end());
    g_haveOrphans.store(!orphans().empty());
}

}  // namespace internal
}  // namespace host
}  // namespace android
