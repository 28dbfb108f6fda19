// The bridge on Android: native-buffer EGL images and the platform's default
// display. Also compiled on the host (as a check only, never linked) so that
// this branch keeps building where no device is at hand.
#include "PlatformBridge.h"
#include "PlatformEntries.h"

namespace vizcrop {
namespace platform {

EGLImageKHR createImage(const android::sp<android::GraphicBuffer>& buffer) {
    const ExtensionEntries* entries = extensionEntries();
    if (buffer == nullptr || !entries) return EGL_NO_IMAGE_KHR;
    const EGLint attributes[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE, EGL_NONE};
    return entries->createImage(
        eglGetCurrentDisplay(), EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
        reinterpret_cast<EGLClientBuffer>(buffer->getNativeBuffer()), attributes);
}

void destroyImage(EGLImageKHR image) {
    const ExtensionEntries* entries = extensionEntries();
    if (image == EGL_NO_IMAGE_KHR || !entries) return;
    entries->destroyImage(eglGetCurrentDisplay(), image);
}

EGLDisplay defaultDisplay() {
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

EGLint configSurfaceType() {
    return EGL_PBUFFER_BIT | EGL_WINDOW_BIT;
}

}  // namespace platform
}  // namespace vizcrop
