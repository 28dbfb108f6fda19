// Turning the RGBA render target back into YUV 4:2:0 bytes of the caller's
// size with the GPU colour converter.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "BufferShape.h"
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

// One whole converter cycle around one conversion: the library is opened when
// it starts and closed when it ends.
class Conversion {
public:
    Conversion(unsigned int height, unsigned int width) {
        m_ready = m_converter.init();
        m_ready = m_converter.open(height, width, android::COLORFORMAT_RGBA8888,
                                   android::COLORFORMAT_YCRCB420SP) && m_ready;
    }
    ~Conversion() {
        m_converter.close();
        m_converter.destroy();
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Whether the converter's output takes exactly `bytes`: its rows then lie
    // at the width, as in the caller's memory. A device's converter places
    // YCrCb rows by the platform's own rule (often 64 or 128 pixels), and
    // only it can say how it will lay them out.
    bool writesPacked(size_t bytes) {
        unsigned int size = 0;
        return m_converter.get_buffer_size(kOutputPort, size) && size == bytes;
    }
    // The bytes the converter says it will write; false when it does not say.
    bool outputBytes(unsigned int* bytes) { return m_converter.get_output_size(*bytes); }
    // Whether the library was opened and the converter made.
    bool ready() const { return m_ready; }
    // True when the image was converted.
    bool run(int srcFd, unsigned char* src, int dstFd, unsigned char* dst) {
        const bool converted = m_converter.convert(srcFd, src, src, dstFd, dst, dst);
        return converted && m_ready;
    }

private:
    // The converter's ports: 0 its input, 1 its output.
    static constexpr int kOutputPort = 1;
    omx_c2d_conv m_converter;
    bool m_ready = false;
};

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
    // No fd is negative: -1 and every other negative value mean "none". An
    // odd height has no whole last chroma row in a yuvW x yuvH x 1.5 byte
    // buffer, so only even heights are converted straight into it.
    if (dstFd >= 0 && targetStride == yuvW && (yuvH & 1) == 0) {
        const vizcrop::YuvRows rows(yuvW, yuvH);
        if (!outputFdHolds(dstFd, static_cast<int64_t>(rows.bytes()))) {
            markOutputFailed(__func__);
            return;
        }
        Conversion conversion(static_cast<unsigned>(yuvH), static_cast<unsigned>(yuvW));
        if (!conversion.ready() || conversion.writesPacked(rows.bytes())) {
            if (!conversion.run(vizcrop::platform::bufferFd(fbo),
                                vizcrop::platform::bufferAddress(fbo), dstFd, dst)) {
                IR_LOGE("[%s] color conversion failed", __func__);
                markOutputFailed(__func__);
            }
            return;
        }
        // Rows padded past the width would not fit the caller's memory: the
        // image goes through the YUV buffer as for any other output.
    }
    if (debugLineEnabled()) IR_LOGD("[%s] yuvW(%d), _yuvW(%d)", __func__, yuvW, targetStride);
    RGBA2YUV(fbo, yuvW, yuvH, dst);
}

void ImageRetriever::RGBA2YUV(android::sp<android::GraphicBuffer> fbo, int yuvW, int yuvH,
                              unsigned char* dst) {
    const int targetStride = static_cast<int>(fbo->getStride());

    // The buffer is the size asked for here, the target's stride by the
    // output height; its stride is the allocator's, and the converter, told
    // only that width, places its rows by the same platform rule (checked
    // below), so the copy reads at the buffer's own stride. A buffer of another size
    // is made again; one of the same size is kept whatever its stride.
    if (m_spYUVBuffer != nullptr &&
        (m_spYUVBuffer->getWidth() != static_cast<uint32_t>(targetStride) ||
         m_spYUVBuffer->getHeight() != static_cast<uint32_t>(yuvH))) {
        releaseBuffer(m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr, true);
    }
    const BufferShape shape{__func__, static_cast<uint32_t>(targetStride),
                            static_cast<uint32_t>(yuvH), HAL_PIXEL_FORMAT_YCrCb_420_SP,
                            ANDROID_LOG_DEBUG, "[%s] Create graphic buffer for use", 0, nullptr};
    if (!ensureBuffer(shape, m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr) || !m_pYUVAddr) {
        IR_LOGE("[%s] no YUV buffer to convert into", __func__);
        markOutputFailed(__func__);
        releaseBuffer(m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr, true);
        return;
    }

    // The copy below reads the converter's rows at the YUV buffer's stride,
    // the chroma rows after yuvH luma rows: the converter must write exactly
    // that many bytes. One that would write more (its rows padded past the
    // allocator's) would overrun the buffer; one that writes less, or does
    // not say, lays its rows out otherwise. Either is refused before
    // anything is converted, and the render target and YUV buffer go with
    // it, so the next crop makes both at its own size instead of meeting
    // the same pair of rules again.
    const int yuvStride = static_cast<int>(m_spYUVBuffer->getStride());
    const vizcrop::YuvRows rows(yuvW, yuvH);
    Conversion conversion(static_cast<unsigned>(yuvH), static_cast<unsigned>(targetStride));
    if (conversion.ready()) {
        // Luma rows, then a chroma row for every two of them, the last one
        // whole: the YUV buffer's layout as it was allocated.
        const size_t holds = static_cast<size_t>(yuvStride) *
                             (static_cast<size_t>(yuvH) + (static_cast<size_t>(yuvH) + 1) / 2);
        unsigned int writes = 0;
        const bool said = conversion.outputBytes(&writes);
        if (!said || writes != holds) {
            if (said) {
                IR_LOGE("[%s] the converter would write %u bytes for %d x %d, the YUV buffer "
                        "holds %zu at stride %d: not converted",
                        __func__, writes, targetStride, yuvH, holds, yuvStride);
            } else {
                IR_LOGE("[%s] the converter does not say what it writes for %d x %d: not "
                        "converted",
                        __func__, targetStride, yuvH);
            }
            markOutputFailed(__func__);
            releaseBuffer(m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr, true);
            releaseRenderTarget();
            return;
        }
    }
    if (!conversion.run(vizcrop::platform::bufferFd(fbo), vizcrop::platform::bufferAddress(fbo),
                        vizcrop::platform::bufferFd(m_spYUVBuffer), m_pYUVAddr)) {
        IR_LOGE("[%s] color conversion failed", __func__);
        markOutputFailed(__func__);
        // The YUV buffer still holds the previous image: copying it out
        // would hand the caller an earlier crop.
        return;
    }

    if (targetStride == yuvW && yuvStride == yuvW) {
        std::memcpy(dst, m_pYUVAddr, rows.bytes());
    } else {
        _alignYUVBuffer(yuvW, dst, yuvStride, m_pYUVAddr, yuvW, yuvH);
        // An odd height ends half-way through the last chroma row: the
        // output's width x height x 1.5 bytes hold its first half too.
        std::memcpy(dst + rows.partialOffset(rows.width),
                    m_pYUVAddr + rows.partialOffset(static_cast<size_t>(yuvStride)), rows.partial);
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
