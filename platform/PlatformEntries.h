// EGL and GL extension entry points the bridge's files share: resolved all
// at once, checked all in one place, and failing in one place.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace vizcrop {
namespace platform {

struct ExtensionEntries {
    PFNEGLCREATEIMAGEKHRPROC createImage;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC imageTargetTexture;
};

// The entry points, resolved on first use; null when any of them is missing
// (the missing ones are then logged once, by name). Every bridge call that
// needs one asks here and does nothing without them: no image is made, none
// attached.
const ExtensionEntries* extensionEntries();

}  // namespace platform
}  // namespace vizcrop
