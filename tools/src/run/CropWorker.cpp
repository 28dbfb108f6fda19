#include "run/CropWorker.h"

#include <cstring>

#include "ColorConvert.h"

namespace vizcrop_tool {

CropWorker::CropWorker(const CropSettings& settings, const std::vector<uint8_t>& background)
    : m_cropper(settings), m_background(background) {}

void CropWorker::crop(const uint8_t* input, const std::vector<RectPair>& rects,
                      uint8_t* output) {
    const uint8_t* result = rects.empty() ? m_background.data() : m_cropper.crop(input, rects);
    std::memcpy(output, result, m_background.size());
}

std::vector<uint8_t> backgroundFrame(Size output, uint32_t background) {
    // One 2x2 block of the colour converted, then repeated: a frame of the
    // output size is the only one of that size made here.
    const Rgb color{static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                    static_cast<uint8_t>(background)};
    const std::vector<uint8_t> block = toNv21(RgbImage(2, 2, color)).bytes;
    const size_t lumaBytes = static_cast<size_t>(output.width) * output.height;
    std::vector<uint8_t> frame(nv21Bytes(output), block[0]);
    for (size_t i = lumaBytes; i + 1 < frame.size(); i += 2) {
        frame[i] = block[4];
        frame[i + 1] = block[5];
    }
    return frame;
}

}  // namespace vizcrop_tool
