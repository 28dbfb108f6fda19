// The bridge on the host: EGL images through the graphic buffer stand-in, and
// a default display that works on a machine without a window system.
#include <cstdlib>

#include <vizcrop_host/HostPlatform.h>

#include "ErrorNames.h"
#include "PlatformBridge.h"

namespace vizcrop {
namespace platform {

EGLImageKHR createImage(const android::sp<android::GraphicBuffer>& buffer) {
    if (buffer == nullptr) return EGL_NO_IMAGE_KHR;
    // No native-buffer images here: the host stand-in backs the buffer with a
    // GL texture image that it keeps in step with the buffer's memory.
    return android::host::createImage(buffer.get());
}

void destroyImage(EGLImageKHR image) {
    if (image == EGL_NO_IMAGE_KHR) return;
    android::host::destroyImage(image);
}

EGLDisplay defaultDisplay() {
    // A platform named in EGL_PLATFORM is the user's choice and is tried
    // first. When it cannot be used (x11 with no X server is the usual case)
    // every crop would fail with no hint why, so the failure is logged and
    // the surfaceless platform, which renders off-screen anywhere, is used.
    const char* chosen = std::getenv("EGL_PLATFORM");
    if (chosen && *chosen) {
        EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY) {
            IR_LOGE("[%s] EGL_PLATFORM=%s: eglGetDisplay failed (%s); using the surfaceless "
                    "platform", __func__, chosen, eglErrorName(eglGetError()));
        } else if (!eglInitialize(display, nullptr, nullptr)) {
            IR_LOGE("[%s] EGL_PLATFORM=%s: eglInitialize failed (%s); using the surfaceless "
                    "platform", __func__, chosen, eglErrorName(eglGetError()));
        } else {
            // The engine initialises it again and counts that; EGL keeps one
            // initialisation per display, so this one needs no undoing.
            return display;
        }
    }
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLint configSurfaceType() {
    // Surfaceless displays offer no window configs.
    return EGL_PBUFFER_BIT;
}

}  // namespace platform
}  // namespace vizcrop
