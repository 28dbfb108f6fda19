// The part of the platform bridge that is the same everywhere: the two words
// the engine reads from a native handle, extension entry points, attaching an
// image, and the debug mask. PlatformAndroid.cpp and PlatformHost.cpp hold
// the rest, one of them built per platform.
#include "PlatformBridge.h"

#include <cstdint>
#include <cstring>

#include <zorvlog/zorvlog.h>

#include "PlatformEntries.h"

namespace vizcrop {
namespace platform {
namespace {

constexpr size_t kFdOffset = 12;
constexpr size_t kAddressOffset = 40;

}  // namespace

const ExtensionEntries& extensionEntries() {
    static const ExtensionEntries e = {
        reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR")),
        reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR")),
        reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
            eglGetProcAddress("glEGLImageTargetTexture2DOES")),
    };
    return e;
}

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

void attachImage(GLenum target, EGLImageKHR image) {
    extensionEntries().imageTargetTexture(target, static_cast<GLeglImageOES>(image));
}

int debugMask(signed char* maskByte) {
    return __zorvlog_init_mask(kLogTag, -1, maskByte);
}

}  // namespace platform
}  // namespace vizcrop
