// A photo as the input of a crop: one frame.
#pragma once

#include <optional>

#include "ColorConvert.h"
#include "in/FrameReader.h"

namespace vizcrop_tool {

// Where a photo decoded in part lies in the whole picture, in its pixels.
struct PhotoOrigin {
    int x = 0, y = 0;
};

class PhotoReader : public FrameReader {
public:
    // `part`: where the photo's top left lies in the whole picture, for a
    // JPEG decoded in part.
    explicit PhotoReader(RgbImage photo, PhotoMetadata metadata = {},
                         std::optional<PhotoOrigin> part = std::nullopt);

    Size frameSize() const override { return m_frame.size; }
    Size pictureSize() const override { return m_photo.size(); }
    int frameCount() const override { return 1; }
    bool next(std::vector<uint8_t>* frame) override;
    RgbImage picture(const std::vector<uint8_t>& frame) const override;
    PhotoMetadata metadata() const override { return m_metadata; }
    // None when the whole picture was decoded.
    std::optional<PhotoOrigin> partOrigin() const { return m_part; }

private:
    RgbImage m_photo;
    Nv21Frame m_frame;
    PhotoMetadata m_metadata;
    std::optional<PhotoOrigin> m_part;
    bool m_done = false;
};

}  // namespace vizcrop_tool
