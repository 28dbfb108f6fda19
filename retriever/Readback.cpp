// Turning the RGBA render target back into YUV 4:2:0 bytes of the caller's
// size with the GPU colour converter.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "EngineShared.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"
#include "omx_c2d_conv.h"

namespace {

// The library's debug-line mask. Negative means "not fetched": the platform is
// asked on every pass while it stays so; the library never writes it.
signed char g_debugMask = static_cast<signed char>(0x80);
constexpr int kMaskYuvWidths = 2;

bool debugLineEnabled() {
    const int mask = g_debugMask < 0 ? vizcrop::platform::debugMask(&g_debugMask) : g_debugMask;
    return (mask & kMaskYuvWidths) != 0;
}

// One whole converter cycle: the library is opened and closed around every
// conversion. True when the image was converted.
bool convertOnce(unsigned int height, unsigned int width, int srcFd, unsigned char* src,
                 int dstFd, unsigned char* dst) {
    auto converter = std::make_unique<omx_c2d_conv>();
    bool converted = converter->init();
    converted = converter->open(height, width, android::COLORFORMAT_RGBA8888,
                                android::COLORFORMAT_YCRCB420SP) && converted;
    converted = converter->convert(srcFd, src, src, dstFd, dst, dst) && converted;
    converter->close();
    converter->destroy();
    return converted;
}

// Whether the memory behind the caller's fd can hold `bytes`, as far as the
// fd tells: a regular file (a memfd among them) or any fd with a size. Where
// nothing can be learnt the caller's word is taken. Memory that ends early
// would take the converter's writes past its end.
bool outputFdHolds(int fd, int64_t bytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && info.st_size <= 0)) return true;
    if (static_cast<int64_t>(info.st_size) >= bytes) return true;
    IR_LOGE("[%s] the output fd holds %lld bytes, the output needs %lld", "RGBA2YUV",
            static_cast<long long>(info.st_size), static_cast<long long>(bytes));
    return false;
}

}  // namespace

void ImageRetriever::RGBA2YUV(android::sp<android::GraphicBuffer> fbo, int yuvW, int yuvH,
                              unsigned char* dst, int dstFd) {
    const int targetStride = static_cast<int>(fbo->getStride());
    // An odd height has no whole last chroma row in a yuvW x yuvH x 1.5 byte
    // buffer, so only even heights are converted straight into it.
    if (dstFd != -1 && targetStride == yuvW && (yuvH & 1) == 0) {
        if (!outputFdHolds(dstFd, static_cast<int64_t>(yuvW) * yuvH * 3 / 2)) {
            markOutputFailed(__func__);
            return;
        }
        if (!convertOnce(static_cast<unsigned>(yuvH), static_cast<unsigned>(yuvW),
                         vizcrop::platform::bufferFd(fbo), vizcrop::platform::bufferAddress(fbo),
                         dstFd, dst)) {
            IR_LOGE("[%s] color conversion failed", __func__);
            markOutputFailed(__func__);
        }
        return;
    }
    if (debugLineEnabled()) IR_LOGD("[%s] yuvW(%d), _yuvW(%d)", __func__, yuvW, targetStride);
    RGBA2YUV(fbo, yuvW, yuvH, dst);
}

void ImageRetriever::RGBA2YUV(android::sp<android::GraphicBuffer> fbo, int yuvW, int yuvH,
                              unsigned char* dst) {
    const int targetStride = static_cast<int>(fbo->getStride());

    // The converter knows only the width it is told and places its rows by
    // that width (or its own padding of it), never by a stride it cannot
    // know, while the copy below reads at the buffer's stride. The two agree
    // only in a buffer whose stride is that width, so any other buffer, or
    // one too short, is made again at this conversion's size.
    if (m_spYUVBuffer != nullptr &&
        (m_spYUVBuffer->getStride() != static_cast<uint32_t>(targetStride) ||
         m_spYUVBuffer->getHeight() < static_cast<uint32_t>(yuvH))) {
        releaseBuffer(m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr, true);
    }
    const BufferSpec spec{__func__, static_cast<uint32_t>(targetStride),
                          static_cast<uint32_t>(yuvH), HAL_PIXEL_FORMAT_YCrCb_420_SP,
                          ANDROID_LOG_DEBUG, "[%s] Create graphic buffer for use", 0, nullptr};
    if (!ensureBuffer(spec, m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr) || !m_pYUVAddr) {
        IR_LOGE("[%s] no YUV buffer to convert into", __func__);
        markOutputFailed(__func__);
        releaseBuffer(m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr, true);
        return;
    }

    if (!convertOnce(static_cast<unsigned>(yuvH), static_cast<unsigned>(targetStride),
                     vizcrop::platform::bufferFd(fbo), vizcrop::platform::bufferAddress(fbo),
                     vizcrop::platform::bufferFd(m_spYUVBuffer), m_pYUVAddr)) {
        IR_LOGE("[%s] color conversion failed", __func__);
        markOutputFailed(__func__);
        // The YUV buffer still holds the previous image: copying it out
        // would hand the caller an earlier crop.
        return;
    }

    const int yuvStride = static_cast<int>(m_spYUVBuffer->getStride());
    if (targetStride == yuvW && yuvStride == yuvW) {
        const auto bytes = static_cast<size_t>(static_cast<double>(yuvW * yuvH) * 1.5);
        std::memcpy(dst, m_pYUVAddr, bytes);
    } else {
        _alignYUVBuffer(yuvW, dst, yuvStride, m_pYUVAddr, yuvW, yuvH);
        // An odd height ends half-way through the last chroma row: the
        // output's width x height x 1.5 bytes hold its first half too.
        const size_t rows = static_cast<size_t>(yuvH * 1.5);
        const size_t copied = rows * static_cast<size_t>(yuvW);
        const size_t bytes = vizcrop::yuvBytes(yuvW, yuvH, 1.5);
        if (bytes > copied) {
            std::memcpy(dst + copied, m_pYUVAddr + rows * static_cast<size_t>(yuvStride),
                        bytes - copied);
        }
    }
}

void ImageRetriever::_alignRGBABuffer(int dstStride, unsigned char* dst, int srcStride,
                                      unsigned char* src, int width, int rows) {
    for (int row = 0; row < rows; ++row) {
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
        dst += static_cast<ptrdiff_t>(dstStride) * 4;
        src += static_cast<ptrdiff_t>(srcStride) * 4;
    }
}
