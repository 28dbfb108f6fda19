// Pins: transfers use an image outside the registry's lock while other
// threads may destroy it. A pinned image stays alive: destroyImage() on it
// only marks it, and the last unpin destroys it.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstddef>

namespace android {
namespace host {
namespace internal {

// Needs g_registryLock held, so that the image is pinned before anyone else
// can look it up.
void pinImage(EGLImageKHR image);
// Takes g_registryLock.
void unpinImages(const EGLImageKHR* images, size_t count);

// For destroyImage(), with g_registryLock held: true when the image is
// pinned, and then marks it so that its last unpin destroys it on `display`.
bool deferDestroy(EGLImageKHR image, EGLDisplay display);

}  // namespace internal
}  // namespace host
}  // namespace android
