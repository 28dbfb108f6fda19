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

#include <cstdint>
#include <map>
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
    // Zero copy: the texture's texels are memory (the buffer's own for RGBA,
    // `shadow` for YCrCb, converted into), `pitch` bytes a row; 0 otherwise.
    GLuint memoryObject = 0;
    size_t pitch = 0;
    DriverMemory shadow;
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
};

// Guards the registry and the orphaned homes.
extern std::mutex g_registryLock;
std::map<int, Entry>& registry();

Home* findHome(Entry& entry, uint64_t serial);
void forgetHome(Entry& entry, uint64_t serial);

// True when the home's texture is current and is still the one made here.
bool usable(const Home& home);

// Deletes the home's texture when its context is current, or leaves it to be
// deleted when that context is current again. A memory object goes later:
// the driver unmaps imported memory as soon as its memory object is deleted,
// even while a texture still uses it, so a texture of the caller's still
// attached to an earlier image of the buffer (one whose next image could not
// be made, say) would draw from unmapped memory. The last few memory objects
// let go of in a context are kept until later ones push them out (after the
// GPU has finished), the rest go with their context.
void releaseHome(Home home);

// Deletes the orphaned homes of the current context and forgets those of
// contexts that no longer exist (their textures went with them).
void collectOrphans();

}  // namespace internal
}  // namespace host
}  // namespace android
