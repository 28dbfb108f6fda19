/*
 * Holds the graphic buffer for the input frame, or nothing at all in the kBytes form, where
 * m_buffer stays null. fill() dereferences that buffer, so callers check isBuffer() first.
 */
#include "library/CropSource.h"

#include <cstring>

#include "ColorConvert.h"
#include "ToolError.h"

namespace vizcrop_tool {

CropSource::CropSource(Size size, SourceForm form) : m_size(size) {
    if (form == SourceForm::kBytes) return;
    m_buffer = new android::GraphicBuffer(
        static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height),
        HAL_PIXEL_FORMAT_YCrCb_420_SP, GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
    if (m_buffer->initCheck() != android::OK) {
        throw ToolError(kExitCropFailed,
                        "cannot allocate a " + toString(size) + " graphic buffer for the source");
    }
}

void CropSource::fill(const uint8_t* frame) {
    void* address = nullptr;
    if (m_buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address) != android::OK || !address) {
        throw ToolError(kExitCropFailed, "cannot lock the source graphic buffer");
    }
    // The buffer's rows may be wider than the picture's. Chroma follows luma at the same stride,
    // so one loop copies both: 640x480 takes 480 + 240 = 720 rows.
    const size_t stride = m_buffer->getStride();
    const size_t width = static_cast<size_t>(m_size.width);
    const int rows = m_size.height + m_size.height / 2;
    for (int row = 0; row < rows; ++row) {
        std::memcpy(static_cast<uint8_t*>(address) + row * stride, frame + row * width, width);
    }
    m_buffer->unlock();
}

}  // namespace vizcrop_tool
