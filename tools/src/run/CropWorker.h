// A crop worker of the pipeline: its own Cropper (its own ImageRetriever and
// GPU context, on the thread that makes it) turning frames into outputs.
#pragma once

#include <cstdint>
#include <vector>

#include "library/Cropper.h"
#include "run/Pipeline.h"

namespace vizcrop_tool {

class CropWorker : public FrameWorker {
public:
    // `background`: the output frame for frames without rectangles (NV21 of
    // the output size), which doFaceCrop does not take.
    CropWorker(const CropSettings& settings, const std::vector<uint8_t>& background);

    void crop(const uint8_t* input, const std::vector<RectPair>& rects,
              uint8_t* output) override;

private:
    Cropper m_cropper;
    const std::vector<uint8_t>& m_background;
};

// The background colour over a whole output frame, in NV21.
std::vector<uint8_t> backgroundFrame(Size output, uint32_t background);

}  // namespace vizcrop_tool
