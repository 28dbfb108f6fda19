// The process-wide registry of host graphic buffers by memory fd: each
// buffer's live EGL images, its homes (Homes.h), where its memory stands, and
// its zero-copy backing. The converter stand-in finds buffers through it;
// images and transfers find what to fill and read back.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <vizcrop_host/MemoryObject.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Backing.h"
#include "BufferAccess.h"
#include "Homes.h"

namespace android {
class GraphicBuffer;
namespace host {
namespace internal {

struct Image {
    EGLImageKHR image;
    uint64_t home;       // serial of the home it was made from; 0: none kept
    EGLContext context;     // the context it was made in
    std::thread::id maker;  // the thread that made it
    bool overMemory;        // made from a home over the buffer's backing

    // Whether the image may be drawn from now on a thread other than the
    // caller's, in a context of its own: made neither in the current context
    // nor by this thread. (An object's images outlive a reset of its context
    // on the same thread, and an object's context moves between threads.)
    bool elsewhere() const {
        return context != eglGetCurrentContext() && maker != std::this_thread::get_id();
    }
};


struct Entry {
    GraphicBuffer* buffer = nullptr;
    std::vector<Image> images;  // live images, oldest first
    std::vector<Home> homes;
    // Moves on at every unlock after a write lock; a home filled at the
    // current generation holds what the memory holds.
    uint64_t generation = 1;
    // The buffer's memory when it is laid out for the driver (RGBA buffers
    // while zero copy is allowed); empty otherwise.
    DriverMemory memory;
    // The memory as a texture, once made; tried once per buffer.
    Backing backing;
    bool backingTried = false;
    // The memory generation the backing's texels were last filled from: every
    // home over the backing shows the same texels, so this, not a home's own
    // generation, says whether they hold the memory.
    uint64_t backingGeneration = 0;
    std::shared_ptr<BufferAccess> access = std::make_shared<BufferAccess>();
};

// Whether a live image of the buffer (over the backing only, when
// `overMemoryOnly`) may be drawn from elsewhere now (Image::elsewhere).
// Storage such an image shows is not written from here: the other thread's
// drawing may be reading it, and GL orders a context's writes only with its
// own drawing. Needs g_registryLock held.
bool shownElsewhere(const Entry& entry, bool overMemoryOnly);

// Guards the registry, the pins (Pins.h) and the backings waiting for their
// images (LetGoBackings.h).
extern std::mutex g_registryLock;
std::map<int, Entry>& registry();

}  // namespace internal
}  // namespace host
}  // namespace android
