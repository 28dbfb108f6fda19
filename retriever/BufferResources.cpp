// The one way the pipeline makes and releases a buffer with its EGL image and
// texture: the source, the render target, the YUV buffer and the caller's
// source image all go through here, and so do the destructor and the size
// rules that replace a buffer.
#include "BufferShape.h"
#include "EngineShared.h"

#include "PlatformBridge.h"

bool ImageRetriever::ensureBuffer(const BufferShape& shape, android::sp<android::GraphicBuffer>& buffer,
                                  unsigned char** address, EGLImageKHR* image, GLuint* texture) {
    if (buffer == nullptr && shape.format != 0) {
        __android_log_print(shape.allocatePriority, vizcrop::platform::kLogTag, shape.allocateLine,
                            shape.step);
        buffer = new android::GraphicBuffer(shape.width, shape.height, shape.format,
                                            vizcrop::kBufferUsage);
        if (address) *address = vizcrop::platform::bufferAddress(buffer);
    }
    // Nothing may be read through a missing handle: a buffer whose allocation
    // failed gets no image and is dropped, so the next crop allocates again.
    if (buffer == nullptr || !buffer->handle) {
        markOutputFailed(shape.step);
        releaseBuffer(buffer, address, image, texture, true);
        return false;
    }
    if (image && *image == EGL_NO_IMAGE_KHR) {
        *image = makeImage(buffer, shape.step, shape.imageFailurePriority);
    }
    if (texture && *texture == vizcrop::kNoName) {
        *texture = _createTexture(0);
        IR_LOGI(shape.textureLine, shape.step, *texture);
    }
    return true;
}

void ImageRetriever::releaseBuffer(android::sp<android::GraphicBuffer>& buffer,
                                   unsigned char** address, EGLImageKHR* image, GLuint* texture,
                                   bool contextCurrent) {
    if (texture) vizcrop::deleteTexture(texture, contextCurrent);
    if (image && *image != EGL_NO_IMAGE_KHR) {
        vizcrop::platform::destroyImage(*image);
        *image = EGL_NO_IMAGE_KHR;
    }
    if (buffer != nullptr) {
        buffer.clear();
        if (address) *address = nullptr;
    }
}

EGLImageKHR ImageRetriever::makeImage(const android::sp<android::GraphicBuffer>& buffer,
                                      const char* step, int failurePriority) {
    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    if (image != EGL_NO_IMAGE_KHR) {
        IR_LOGI("[%s] eglCreateImageKHR() success. %d\n", step,
                static_cast<int>(reinterpret_cast<uintptr_t>(image)));
    } else {
        __android_log_print(failurePriority, vizcrop::platform::kLogTag,
                            "[%s] eglCreateImageKHR() failed. err=0x%4x", step, eglGetError());
        markOutputFailed(step);
    }
    return image;
}

GLuint ImageRetriever::_createTexture(int /*unused*/) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    return texture;
}
