/*
 * Fills each job's output with its cropped frame, or with the ready background frame when the job
 * has no rectangles, without running the cropper.
 */
#include "CropWorker.h"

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
    // Copied out because the next crop overwrites the cropper's memory. The background is also one
    // output frame, so its size is the length.
    job.output.assign(result, result + m_background.size());
}

std::vector<uint8_t> backgroundFrame(Size output, uint32_t background) {
    // The top byte is dropped: 0xFF102030 gives red 0x10, green 0x20, blue 0x30.
    const Rgb color{static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                    static_cast<uint8_t>(background)};
    return toNv21(RgbImage(output.width, output.height, color)).bytes;
}

}  // namespace vizcrop_tool
