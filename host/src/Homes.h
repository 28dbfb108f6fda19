// Homes: the textures a buffer's images are made from, kept in their context
// for the buffer's life instead of being deleted once the image exists.
// Uploads and read-backs in that context go through them without a temporary
// texture, and a YCrCb buffer whose memory has not been written (through a
// write lock) since its home was last filled gets its next image from the
// same home without converting and uploading the frame again. GL names belong
// to a context, and contexts can go away and their handles be reused, so a
// home is only touched after its label, which carries a serial number no
// other object has, proves that the name in the current context is still the
// texture made here. Homes of buffers destroyed away from their context are
// orphans, deleted the next time that context is current.
#pragma once

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "Backing.h"
#include "HostHandle.h"

namespace android {
namespace host {
namespace internal {

// A texture an image of the buffer was made from, kept in its context.
struct Home {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint texture = 0;
    uint64_t serial = 0;      // in the texture's label; 0: no home
    uint64_t generation = 0;  // the memory generation it was last filled from
    int images = 0;           // live images made from it
    // Bound to the buffer's backing (zero copy): its texels are memory.
    bool overMemory = false;
};

Home* findHome(std::vector<Home>& homes, uint64_t serial);
void forgetHome(std::vector<Home>& homes, uint64_t serial);

// A home of the current context with a serial of its own and no texture yet.
Home newHome();

// Gives `home` a new texture of the buffer's size in the current context,
// bound to GL_TEXTURE_2D: bound to the buffer's backing when it has one, else
// with storage of GL's own. Labelled when the context keeps labels; false
// when it does not (only a labelled texture can be kept).
bool makeHomeTexture(const HostHandle& h, const Backing& backing, Home* home);

// True when the home's texture is current and is still the one made here.
bool usable(const Home& home);

// Deletes the home's texture when its context is current, or leaves it to be
// deleted when that context is current again.
void releaseHome(const Home& home);

// Deletes the orphaned homes of the current context and forgets those of
// contexts that no longer exist (their textures went with them).
void collectOrphans();

}  // namespace internal
}  // namespace host
}  // namespace android
