// The one way the pipeline makes and releases a buffer with its EGL image and
// texture: the source, the render target, the YUV buffer and the caller's
// source image all go through here, and so do the destructor and the size
// rules that replace a buffer.
#include "EngineShared.h"

#include "PlatformBridge.h"

bool ImageRetriever::ensureBuffer(const BufferSpec& spec, android::sp<android::GraphicBuffer>& buffer,
                                  unsigned char** address, EGLImageKHR* image, GLuint* texture) {
    if (buffer == nullptr && spec.format != 0) {
        __android_log_print(spec.allocatePriority, vizcrop::platform::kLogTag, spec.allocateLine,
                            spec.step);
        buffer = new android::GraphicBuffer(spec.width, spec.height, spec.format,
                                            vizcrop::kBufferUsage);
        if (address) *address = vizcrop::platform::bufferAddress(buffer);
    }
    // Nothing may be read through a missing handle: a buffer whose allocation
    // failed gets no image and is dropped, so the next crop allocates again.
    if (buffer == nullptr || !buffer->handle) {
        markOutputFailed(spec.step);
        releaseBuffer(buffer, address, image, texture, true);
        return false;
    }
    if (image && *image == EGL_NO_IMAGE_KHR) {
        *image = makeImage(buffer, spec.step, spec.imageFailurePriority);
    }
    if (texture && *texture == vizcrop::kNoName) {
        *texture = _createTexture(0);
        IR_LOGI(spec.textureLine, spec.step, *texture);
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
