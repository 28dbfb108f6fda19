// The input frame as doFaceCrop takes it: bytes the library copies to the
// GPU, or a graphic buffer the tool fills and the GPU samples where it is.
#pragma once

#include <ui/GraphicBuffer.h>

#include <cstdint>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

enum class SourceForm { kBytes, kBuffer };

class CropSource {
public:
    // Throws a ToolError when the graphic buffer cannot be made.
    CropSource(Size size, SourceForm form);

    // Bytes need nothing of their own: the frame is handed over as it is.
    bool isBuffer() const { return m_buffer != nullptr; }
    android::sp<android::GraphicBuffer>* buffer() { return &m_buffer; }

    // Copies a packed NV21 frame into the buffer, row by row at its stride.
    void fill(const uint8_t* frame);

private:
    Size m_size;
    android::sp<android::GraphicBuffer> m_buffer;
};

}  // namespace vizcrop_tool
