// Getting the source image into the external texture the face pass samples:
// the caller's bytes copied into the engine's own graphic buffer, or the
// caller's graphic buffer used where it is.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "BufferShape.h"
#include "EngineShared.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"

using vizcrop::kNoName;
using vizcrop::yuvBytes;
using vizcrop::YuvRows;

namespace {

// Fills row[from, to) by repeating the `period` bytes before `from`: the last
// luma byte (period 1) or the last V, U pair (period 2). Sampling that
// reaches past an image's right edge then sees its edge, as clamping to the
// edge of a texture of the image's own width would. A row too short to hold
// one period repeats what it has.
void extendRow(unsigned char* row, size_t from, size_t to, size_t period) {
    if (from == 0) return;
    if (period > from) period = from;
    for (size_t x = from; x < to; ++x) row[x] = row[x - period];
}

// An odd height ends half-way through its last chroma row: the image holds
// `provided` bytes of it. The rest of the row, which the GPU samples for the
// last luma row, repeats the chroma row above it (or, in a one-row image, the
// last pair it has; a neutral grey when it has none).
void completeLastChromaRow(unsigned char* row, const unsigned char* above, size_t provided,
                           size_t length) {
    if (above) {
        for (size_t x = provided; x < length; ++x) row[x] = above[x];
    } else if (provided > 0) {
        extendRow(row, provided, length, 2);
    } else {
        std::memset(row, 0x80, length);
    }
}

}  // namespace

unsigned char* ImageRetriever::_checkTexture(RESOLUTIONDATA* res, unsigned char* src) {
    const int copyLen = res->width;
    // A width within 31 of INT_MAX has no wider multiple of 32 that is an int
    // (doFaceCrop refuses such sizes before this).
    if ((copyLen & 0x1F) == 0 || copyLen > INT_MAX - 31) {
        IR_LOGD("[%s] The texture is available.", __func__);
        return nullptr;
    }
    IR_LOGD("[%s] _copyLen (%d).", __func__, copyLen);

    const int newWidth = static_cast<int>(vizcrop::widenTo32(copyLen));
    const int height = res->height;
    const size_t bytes = yuvBytes(newWidth, height, m_fYUVScale);
    // The copy's size is the caller's to choose: running out of memory is an
    // answer (no output), not the end of the process.
    auto* widened = new (std::nothrow) unsigned char[bytes];
    if (!widened) {
        IR_LOGE("[%s] no memory for a widened copy of %zu bytes", __func__, bytes);
        markOutputFailed(__func__);
        return nullptr;
    }
    if (!src) {
        std::memset(widened, 0xFF, bytes);
        res->width = newWidth;
        return widened;
    }

    const size_t from = static_cast<size_t>(copyLen), pitch = static_cast<size_t>(newWidth);
    const YuvRows source(copyLen, height), copy(newWidth, height);
    for (size_t row = 0; row < source.whole; ++row) {
        unsigned char* to = widened + row * pitch;
        std::memcpy(to, src + row * from, from);
        extendRow(to, from, pitch, row < source.luma ? 1 : 2);
    }
    if (copy.partial > 0) {
        unsigned char* last = widened + copy.partialOffset(pitch);
        const size_t provided = std::min(source.partial, copy.partial);
        std::memcpy(last, src + source.partialOffset(from), provided);
        completeLastChromaRow(last, source.chromaAbovePartial() ? last - pitch : nullptr, provided,
                              copy.partial);
    }
    res->width = newWidth;
    IR_LOGD("[%s] Create a new available texture.", __func__);
    return widened;
}

void ImageRetriever::releaseSourceBuffer() {
    // The texture stays: it is shared with the buffer form and takes the next
    // image it is given.
    releaseBuffer(m_spOriBuffer, &m_pOriAddr, &m_hOriImage, nullptr, true);
}

void ImageRetriever::createFaceBuffer(int width, int height, unsigned char* src) {
    IR_LOGD("[%s] WH = %d, %d", __func__, width, height);
    const size_t size = yuvBytes(width, height, m_fYUVScale);

    // The buffer follows the image: a source of another size gets a buffer
    // (and image) of its own size instead of being squeezed into the old one.
    if (m_spOriBuffer != nullptr && (m_spOriBuffer->getWidth() != static_cast<uint32_t>(width) ||
                                     m_spOriBuffer->getHeight() != static_cast<uint32_t>(height))) {
        releaseSourceBuffer();
    }
    const BufferShape shape{__func__, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          HAL_PIXEL_FORMAT_YCrCb_420_SP, ANDROID_LOG_INFO, "[%s]",
                          ANDROID_LOG_ERROR, "[%s] success. m_hOriTexture %d\n"};
    const bool allocated = ensureBuffer(shape, m_spOriBuffer, &m_pOriAddr, &m_hOriImage,
                                        &m_hOriTexture);
    if (allocated) {
        glBindTexture(GL_TEXTURE_EXTERNAL_OES, m_hOriTexture);
        if (m_hOriImage != EGL_NO_IMAGE_KHR) {
            vizcrop::platform::attachImage(GL_TEXTURE_EXTERNAL_OES, m_hOriImage);
        }
    }

    // A failed allocation has been dropped by ensureBuffer; the next call
    // tries again from scratch.
    if (!src || !m_pOriAddr) {
        IR_LOGE("[%s] There's invalid data.\n", __func__);
        return;
    }
    IR_LOGD("[%s] Deal with alignment_ %d, %d", __func__, m_spOriBuffer->getWidth(),
            m_spOriBuffer->getStride());

    // A lock the platform refuses gives no address to write to; the crop has
    // no source then and produces no output.
    void* address = nullptr;
    const int locked = m_spOriBuffer->lock(vizcrop::kBufferUsage, &address);
    if (locked != android::OK || !address) {
        IR_LOGE("[%s] lock failed (%d)", __func__, locked);
        markOutputFailed(__func__);
        return;
    }
    m_pOriAddr = static_cast<unsigned char*>(address);
    const size_t stride = m_spOriBuffer->getStride();
    if (stride == m_spOriBuffer->getWidth()) {
        std::memcpy(m_pOriAddr, src, size);
    } else {
        _alignYUVBuffer(static_cast<int>(stride), m_pOriAddr, width, src, width, height);
    }
    // The buffer's last chroma row, which the GPU samples for an odd
    // height's last luma row, gets the bytes the image has for it and the
    // rest as _checkTexture completes its copy's, instead of whatever the
    // buffer held before.
    const YuvRows rows(width, height);
    if (rows.partial > 0) {
        unsigned char* last = m_pOriAddr + rows.partialOffset(stride);
        std::memcpy(last, src + rows.partialOffset(rows.width), rows.partial);
        completeLastChromaRow(last, rows.chromaAbovePartial() ? last - stride : nullptr,
                              rows.partial, rows.width);
    }
    m_spOriBuffer->unlock();
}

void ImageRetriever::createFaceBuffer(android::sp<android::GraphicBuffer> buffer) {
    if (m_hCallerImage != EGL_NO_IMAGE_KHR) {
        vizcrop::platform::destroyImage(m_hCallerImage);
        m_hCallerImage = EGL_NO_IMAGE_KHR;
    }
    const BufferShape shape{__func__, 0, 0, 0, ANDROID_LOG_INFO, "[%s]", ANDROID_LOG_INFO,
                          "[%s] success. m_hOriTexture %d\n"};
    if (!ensureBuffer(shape, buffer, nullptr, &m_hCallerImage, &m_hOriTexture)) return;
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, m_hOriTexture);
    if (m_hCallerImage != EGL_NO_IMAGE_KHR) {
        vizcrop::platform::attachImage(GL_TEXTURE_EXTERNAL_OES, m_hCallerImage);
    }
}

void ImageRetriever::_alignYUVBuffer(int dstStride, unsigned char* dst, int srcStride,
                                     unsigned char* src, int width, int height) {
    IR_LOGD("[%s]", __func__);
    const size_t rows = YuvRows(width, height).whole;
    for (size_t row = 0; row < rows; ++row) {
        std::memcpy(dst, src, static_cast<size_t>(width));
        dst += dstStride;
        src += srcStride;
    }
}

void ImageRetriever::createFaceTexture(int width, int height, unsigned char* rgba) {
    if (m_hFaceTexture == kNoName) {
        m_hFaceTexture = _createTexture(0);
        glBindTexture(GL_TEXTURE_2D, m_hFaceTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        IR_LOGI("[%s] success. m_hOriTexture = %d\n", __func__, m_hFaceTexture);
    }
    glBindTexture(GL_TEXTURE_2D, m_hFaceTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}
