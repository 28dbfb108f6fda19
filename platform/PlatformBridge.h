// What the engine asks of the platform: graphic buffer handles and their EGL
// images, the default EGL display, the log and the per-module debug mask. On
// Android these go to the platform itself; elsewhere to the host stand-ins.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <android/log.h>
#include <ui/GraphicBuffer.h>

namespace vizcrop {
namespace platform {

constexpr const char* kLogTag = "libImageRetriever";

// The memory fd of a buffer (handle word at byte 12), -1 without a handle.
int bufferFd(const android::sp<android::GraphicBuffer>& buffer);
// The CPU address of a buffer (handle word at byte 40), null without a handle.
unsigned char* bufferAddress(const android::sp<android::GraphicBuffer>& buffer);

// EGL image of the buffer on eglGetCurrentDisplay(); EGL_NO_IMAGE_KHR on
// failure, with eglGetError() telling why.
EGLImageKHR createImage(const android::sp<android::GraphicBuffer>& buffer);
// Releases an image made by createImage on eglGetCurrentDisplay().
void destroyImage(EGLImageKHR image);
// glEGLImageTargetTexture2DOES on the texture bound to `target`.
void attachImage(GLenum target, EGLImageKHR image);

// The display every engine object uses.
EGLDisplay defaultDisplay();
// EGL_SURFACE_TYPE bits of the engine's config.
EGLint configSurfaceType();

// Asks the debug mask service for this library's mask.
int debugMask(signed char* maskByte);

}  // namespace platform
}  // namespace vizcrop

#define IR_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, ::vizcrop::platform::kLogTag, __VA_ARGS__)
#define IR_LOGI(...) __android_log_print(ANDROID_LOG_INFO, ::vizcrop::platform::kLogTag, __VA_ARGS__)
#define IR_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, ::vizcrop::platform::kLogTag, __VA_ARGS__)
