// A buffer's memory as a GPU texture (zero copy), where the driver takes
// memory objects (vizcrop_host/MemoryObject.h): the RGBA buffer's own memory,
// or for a YCrCb buffer memory of the stand-ins' own that its frames are
// converted into. The texture, its memory object and an EGL image of it live
// in a context of the stand-ins' own on the display, so that they outlive
// the contexts of the engine: EGL images outlive the context they were made
// in, and the engine keeps a buffer's images across a reset of its context,
// but a memory object goes with its context and the driver unmaps the memory
// with it. The buffer's homes in the engine's contexts are textures bound to
// that image.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <vizcrop_host/MemoryObject.h>

#include <cstddef>
#include <cstdint>

#include "HostHandle.h"

namespace android {
namespace host {
namespace internal {

struct Backing {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;  // the stand-ins' own
    GLuint memoryObject = 0;
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    uint8_t* texels = nullptr;  // the buffer's memory (RGBA) or `shadow` (YCrCb)
    size_t pitch = 0;           // bytes from one row of texels to the next
    size_t bytes = 0;           // bytes of texels the driver maps for it
    DriverMemory shadow;
    bool made() const { return image != EGL_NO_IMAGE_KHR; }
};

// Makes the buffer's backing on the current display. False, with *backing
// left empty, when zero copy is not allowed, the driver does not take the
// memory, or an RGBA buffer's stride is not the driver's row pitch for its
// width (both must read the same rows). Leaves the caller's context current.
bool makeBacking(const HostHandle& h, const DriverMemory& bufferMemory, Backing* backing);

// False when the backing's context is gone (its display was terminated,
// which takes the image and the memory object with it): the buffer needs a
// new one. Leaves no EGL error behind.
bool backingAlive(const Backing& backing);

// Deletes the backing's GL and EGL objects in its own context, after the GPU
// has finished with them; nothing when that context is gone (they went with
// it). When that happens is for LetGoBackings.h to say. Leaves the caller's
// context current.
void destroyBacking(const Backing& backing);

}  // namespace internal
}  // namespace host
}  // namespace android
