#include "PlatformBridge.h"

#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __ANDROID__
#include <zorvlog/zorvlog.h>
#else
#include <vizcrop_host/HostPlatform.h>
#include <zorvlog/zorvlog.h>
#endif

namespace vizcrop {
namespace platform {
namespace {

constexpr size_t kFdOffset = 12;
constexpr size_t kAddressOffset = 40;

// Extension entry points, resolved once.
struct Entry {
    PFNEGLCREATEIMAGEKHRPROC createImage;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC imageTargetTexture;
};

const Entry& entry() {
    static const Entry e = {
        reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR")),
        reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR")),
        reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
            eglGetProcAddress("glEGLImageTargetTexture2DOES")),
    };
    return e;
}

}  // namespace

int bufferFd(const android::sp<android::GraphicBuffer>& buffer) {
    if (buffer == nullptr || !buffer->handle) return -1;
    int32_t fd = -1;
    std::memcpy(&fd, reinterpret_cast<const char*>(buffer->handle) + kFdOffset, sizeof(fd));
    return fd;
}

unsigned char* bufferAddress(const android::sp<android::GraphicBuffer>& buffer) {
    if (buffer == nullptr || !buffer->handle) return nullptr;
    uintptr_t address = 0;
    std::memcpy(&address, reinterpret_cast<const char*>(buffer->handle) + kAddressOffset,
                sizeof(address));
    return reinterpret_cast<unsigned char*>(address);
}

EGLImageKHR createImage(const android::sp<android::GraphicBuffer>& buffer) {
    if (buffer == nullptr) return EGL_NO_IMAGE_KHR;
#ifdef __ANDROID__
    const EGLint attributes[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE, EGL_NONE};
    return entry().createImage(eglGetCurrentDisplay(), EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                               reinterpret_cast<EGLClientBuffer>(buffer->getNativeBuffer()),
                               attributes);
#else
    // No native-buffer images here: the host stand-in backs the buffer with a
    // GL texture image that it keeps in step with the buffer's memory.
    return android::host::createImage(buffer.get());
#endif
}

void destroyImage(EGLImageKHR image) {
    if (image == EGL_NO_IMAGE_KHR) return;
#ifdef __ANDROID__
    entry().destroyImage(eglGetCurrentDisplay(), image);
#else
    android::host::destroyImage(image);
#endif
}

void attachImage(GLenum target, EGLImageKHR image) {
    entry().imageTargetTexture(target, static_cast<GLeglImageOES>(image));
}

EGLDisplay defaultDisplay() {
#ifdef __ANDROID__
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
#else
    // Without an X server Mesa's default platform cannot initialise; the
    // surfaceless platform renders off-screen anywhere. A platform named in
    // EGL_PLATFORM is the user's choice and is honoured.
    const char* chosen = std::getenv("EGL_PLATFORM");
    if (chosen && *chosen) return eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
#endif
}

EGLint configSurfaceType() {
#ifdef __ANDROID__
    return EGL_PBUFFER_BIT | EGL_WINDOW_BIT;
#else
    // Surfaceless displays offer no window configs.
    return EGL_PBUFFER_BIT;
#endif
}

int debugMask(signed char* maskByte) {
    return __zorvlog_init_mask(kLogTag, -1, maskByte);
}

}  // namespace platform
}  // namespace vizcrop
