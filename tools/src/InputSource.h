// The input of a crop: a photo (one frame) or a raw file of NV21 frames.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColorConvert.h"
#include "RawInput.h"

namespace vizcrop_tool {

class InputSource {
public:
    // Opens a PNG or JPEG (recognised by content), or a raw file when
    // `rawSize` is given. Throws a ToolError that says what is wrong.
    InputSource(const std::string& path, const std::optional<Size>& rawSize);

    // The size of the frames handed to doFaceCrop. A photo with an odd side
    // is padded by one row or column to make it even.
    Size frameSize() const { return m_frameSize; }
    // The size of the picture as the user gave it.
    Size pictureSize() const { return m_pictureSize; }
    int frameCount() const { return m_raw ? m_raw->frameCount() : 1; }
    bool isRaw() const { return m_raw != nullptr; }

    // Reads the next frame (NV21, frameSize()).
    void readFrame(std::vector<uint8_t>* frame);
    // An RGB picture of the first frame, of pictureSize(), for the preview.
    RgbImage firstPicture(const std::vector<uint8_t>& firstFrame) const;

private:
    Size m_frameSize;
    Size m_pictureSize;
    std::unique_ptr<RawInput> m_raw;
    RgbImage m_photo;
    Nv21Frame m_photoFrame;
};

}  // namespace vizcrop_tool
