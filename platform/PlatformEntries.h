// EGL and GL extension entry points the bridge's files share, resolved once.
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

const ExtensionEntries& extensionEntries();

}  // namespace platform
}  // namespace vizcrop
