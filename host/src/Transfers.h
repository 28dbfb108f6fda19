// Copies between a host buffer's memory and its GPU-side images: uploads
// (converting YCrCb to RGB on the way) and the refresh of every live image
// after a CPU write. Read-backs are host::readBackImage().
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "HostHandle.h"

namespace android {
namespace host {
namespace internal {

// Writes the buffer's memory into the texture bound to GL_TEXTURE_2D.
void fillBoundTexture(const HostHandle& h);

// Fills an image through a texture of the current context made for it.
void fillImage(const HostHandle& h, EGLImageKHR image);

// Brings every live image of the buffer up to date with its memory, and moves
// its memory generation on (an unlock after a write lock does this).
void refreshImages(const HostHandle* hh);

}  // namespace internal
}  // namespace host
}  // namespace android
