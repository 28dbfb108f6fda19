// The part of the platform bridge that is the same everywhere: the two words
// the engine reads from a native handle, extension entry points, attaching an
// image, and the debug mask. PlatformAndroid.cpp and PlatformHost.cpp hold
// the rest, one of them built per platform.
#include "PlatformBridge.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <zorvlog/zorvlog.h>

#include "PlatformEntries.h"

namespace vizcrop {
namespace platform {
namespace {

constexpr size_t kFdOffset = 12;
constexpr size_t kAddressOffset = 40;

}  // namespace

const ExtensionEntries* extensionEntries() {
    static const ExtensionEntries* const checked = [] () -> const ExtensionEntries* {
        static const char* const kNames[] = {"eglCreateImageKHR", "eglDestroyImageKHR",
                                             "glEGLImageTargetTexture2DOES"};
        void (*found[3])() = {};
        std::string missing;
        for (size_t i = 0; i < 3; ++i) {
            found[i] = eglGetProcAddress(kNames[i]);
            if (!found[i]) missing += std::string(" ") + kNames[i];
        }
        if (!missing.empty()) {
            IR_LOGE("[%s] missing entry points:%s", "extensionEntries", missing.c_str());
            return nullptr;
        }
        static const ExtensionEntries entries = {
            reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(found[0]),
            reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(found[1]),
            reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(found[2]),
        };
        return &entries;
    }();
    return checked;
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
    if (const ExtensionEntries* entries = extensionEntries()) {
        entries->imageTargetTexture(target, static_cast<GLeglImageOES>(image));
    }
}

int debugMask(signed char* maskByte) {
    return __zorvlog_init_mask(kLogTag, -1, maskByte);
}

}  // namespace platform
}  // namespace vizcrop
