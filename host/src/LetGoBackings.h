// Let-go backings: what becomes of a buffer's zero-copy backing (Backing.h)
// once the buffer is destroyed. The images made from it may outlive the
// buffer, so the backing waits for the last of them; then it is let go, but
// not deleted at once: the driver unmaps the memory as soon as the memory
// object is deleted, even while a texture still uses it, and a texture of the
// engine's bound to one of those images keeps the image's storage after the
// image is destroyed (the engine's source texture, say, kept for the next
// image it is given, which may not come). So the last few backings let go of
// are kept until later ones push them out, and then deleted once the GPU has
// finished: at most four, and at most kLetGoKeptBytes of texels, but always
// the latest. Kept by count alone, frames near the GPU's size limit would
// keep gigabytes.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstddef>
#include <vector>

#include "Backing.h"

namespace android {
namespace host {
namespace internal {

struct Image;

constexpr size_t kLetGoKeptBytes = size_t{64} << 20;

// For a buffer being destroyed, with g_registryLock held: its backing is let
// go at once when none of `images` (the buffer's live images) is alive, else
// when the last of them is destroyed. *now receives the backing to let go at
// once, outside the lock (letGo).
void retireAfterImages(const Backing& backing, const std::vector<Image>& images, Backing* now);

// After an image is destroyed: lets go of the backing it was the last image
// of, when that backing's buffer is gone. Takes g_registryLock.
void imageDestroyed(EGLImageKHR image);

// Lets go of a backing whose buffer and images are gone (see above). Leaves
// the caller's context current.
void letGo(Backing backing);

// Bytes of texels of let-go backings kept now.
size_t letGoKeptBytes();

}  // namespace internal
}  // namespace host
}  // namespace android
