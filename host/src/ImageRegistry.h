// The process-wide registry of host graphic buffers by memory fd, with each
// buffer's live EGL images and the textures they were made from (their
// homes, kept for the buffer's life). The converter stand-in finds buffers
// through it; transfers find the images to fill and read back.
//
// Every image is made from a texture of the context current at the time (its
// "home"). The home is kept for the buffer's life instead of being deleted
// once the image exists: uploads and read-backs in that context go through it
// without a temporary texture, and a YCrCb buffer whose memory has not been
// written (through a write lock) since its home was last filled gets its next
// image from the same home without converting and uploading the frame again.
// GL names belong to a context, and contexts can go away and their handles be
// reused, so a home is only touched after its label, which carries a serial
// number no other object has, proves that the name in the current context is
// still the texture made here.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <vizcrop_host/MemoryObject.h>

#include "Backing.h"
#include "BufferAccess.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace android {
class GraphicBuffer;
namespace host {
namespace internal {

// A texture an image of the buffer was made from, kept in its context.
struct Home {
    EGLDisplay display;
    EGLContext context;
    GLuint texture;
    uint64_t serial;      // in the texture's label
    uint64_t generation;  // the memory generation it was last filled from
    int images;           // live images made from it
    // Bound to the buffer's backing (zero copy): its texels are memory.
    bool overMemory = false;
};

struct Image {
    EGLImageKHR image;
    uint64_t home;  // serial of the home it was made from
};

struct Entry {
    GraphicBuffer* buffer;
    std::vector<Image> images;  // live images, oldest first
    std::vector<Home> homes;
    // Moves on at every unlock after a write lock; a home filled at the
    // current generation holds what the memory holds.
    uint64_t generation;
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

// Guards the registry and the orphaned homes.
extern std::mutex g_registryLock;
std::map<int, Entry>& registry();

Home* findHome(Entry& entry, uint64_t serial);
void forgetHome(Entry& entry, uint64_t serial);

// True when the home's texture is current and is still the one made here.
bool usable(const Home& home);

// Deletes the home's texture when its context is current, or leaves it to be
// deleted when that context is current again.
void releaseHome(const Home& home);

// Deletes the orphaned homes of the current context and forgets those of
// contexts that no longer exist (their textures went with them).
void collectOrphans();

// Transfers use an image outside the registry's lock while other threads may
// destroy it. A pinned image stays alive: destroyImage() on it only marks it,
// and the last unpin destroys it. pinImage needs g_registryLock held;
// unpinImages takes it.
void pinImage(EGLImageKHR image);
void unpinImages(const EGLImageKHR* images, size_t count);

// Lets go of a destroyed buffer's backing: at once when none of the images
// made from it is alive, else when the last of them is destroyed (see
// retireBacking). Needs g_registryLock held; *now receives the backing to
// retire at once, outside the lock.
void retireAfterImages(const Backing& backing, const std::vector<Image>& images, Backing* now);

}  // namespace internal
}  // namespace host
}  // namespace android
