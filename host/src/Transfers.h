// Copies between a host buffer's memory and its GPU-side images: uploads
// (converting YCrCb to RGB on the way) and the refresh of every live image
// after a CPU write. Read-backs are host::readBackImage().
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "HostHandle.h"
#include "BufferRegistry.h"

namespace android {
namespace host {
namespace internal {

// Writes the buffer's memory into the texture bound to GL_TEXTURE_2D. False
// when there was no memory for the conversion (nothing was written).
bool fillBoundTexture(const HostHandle& h);

// Brings a home up to date with the buffer's memory: a home over the
// buffer's backing as below, any other through fillBoundTexture (the home
// bound to GL_TEXTURE_2D).
bool fillHome(const HostHandle& h, const Home& home, const Backing& backing);

// Brings the buffer's backing, and so every image of the buffer, up to date:
// nothing moves for RGBA (the texels are the memory); a YCrCb frame is
// converted straight into the texels once the GPU is done with what they
// hold now.
bool fillBacking(const HostHandle& h, const Backing& backing);

// Fills an image through a texture of the current context made for it.
bool fillImage(const HostHandle& h, EGLImageKHR image);

// Brings every live image of the buffer up to date with its memory, and moves
// its memory generation on (an unlock after a write lock does this, holding
// the buffer's fill lock). False when an image could not be filled.
bool refreshImages(const HostHandle* hh);

}  // namespace internal
}  // namespace host
}  // namespace android
