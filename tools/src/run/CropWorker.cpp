#include "run/CropWorker.h"

#include "ColorConvert.h"

namespace vizcrop_tool {

CropWorker::CropWorker(const CropSettings& settings, const std::vector<uint8_t>& background)
    : m_cropper(settings), m_background(background) {}

void CropWorker::process(FrameJob& job) {
    job.rects = job.pending.get();
    if (job.rects->empty()) {
        job.output = m_background;
        return;
    }
    const uint8_t* result = m_cropper.crop(job.input.data(), *job.rects);
    job.output.assign(result, result + m_background.size());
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
