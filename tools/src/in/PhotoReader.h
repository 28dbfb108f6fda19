// A photo as the input of a crop: one frame.
#pragma once

#include "ColorConvert.h"
#include "in/FrameReader.h"

namespace vizcrop_tool {

class PhotoReader : public FrameReader {
public:
    explicit PhotoReader(RgbImage photo, PhotoMetadata metadata = {});

    Size frameSize() const override { return m_frame.size; }
    Size pictureSize() const override { return m_photo.size(); }
    int frameCount() const override { return 1; }
    bool next(std::vector<uint8_t>* frame) override;
    RgbImage picture(const std::vector<uint8_t>& frame) const override;
    PhotoMetadata metadata() const override { return m_metadata; }

private:
    RgbImage m_photo;
    Nv21Frame m_frame;
    PhotoMetadata m_metadata;
    bool m_done = false;
};

}  // namespace vizcrop_tool
