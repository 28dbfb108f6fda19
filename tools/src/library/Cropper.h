// The library seen from the tool: one ImageRetriever set up for a fixed
// input size, output size and background, cropping frame after frame.
#pragma once

#include <memory>
#include <vector>

#include "library/CropMemory.h"
#include "library/CropSource.h"
#include "Geometry.h"

class ImageRetriever;

namespace vizcrop_tool {

struct CropSettings {
    Size input;
    Size output;
    uint32_t background = 0xFF000000u;  // 0xAARRGGBB
    SourceForm source = SourceForm::kBytes;
    // Hand doFaceCrop output memory with a file descriptor (a memfd), so the
    // library may write the result straight into it.
    bool direct = false;
};

class Cropper {
public:
    // Sets up the GPU environment; throws a ToolError when it cannot.
    explicit Cropper(const CropSettings& settings);
    ~Cropper();
    Cropper(const Cropper&) = delete;
    Cropper& operator=(const Cropper&) = delete;

    // Makes the next frames of another input size (a batch's next photo),
    // keeping the library object and its GPU context.
    void setInputSize(Size input);

    // Crops one NV21 frame of the input size; the result (an NV21 frame of the
    // output size) stays valid until the next call. Rectangles with an angle
    // go to doTurnedFaceCrop, a set without one to doFaceCrop. Throws a
    // ToolError that names the result code when the call fails; sizes beyond what the GPU
    // takes are the library's own check (VIZCROP_ERROR_BAD_SIZE).
    const uint8_t* crop(const uint8_t* frame, const std::vector<RectPair>& rects);

private:
    void release();

    CropSettings m_settings;
    std::unique_ptr<ImageRetriever> m_retriever;
    std::unique_ptr<CropSource> m_source;
    std::unique_ptr<CropMemory> m_output;
};

}  // namespace vizcrop_tool
