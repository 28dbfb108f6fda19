// The first frame of the crop as a PNG, JPEG or WebP picture.
#pragma once

#include <memory>

#include "in/FrameReader.h"
#include "in/PhotoMetadata.h"
#include "outputs/OutputPlan.h"
#include "outputs/FrameWriter.h"
#include "outputs/OutputFormat.h"
#include "outputs/OutputTarget.h"

namespace vizcrop_tool {

// How a picture is encoded, and what of the photo it keeps.
struct PictureSettings {
    int quality = 90;                     // JPEG, WebP
    JpegChroma chroma = JpegChroma::k420;  // JPEG
    PhotoMetadata metadata;               // the photo's, as it came; none with --strip
};

// The settings of a run's writers for pictures cropped from `reader`'s input.
PictureSettings pictureSettings(const WriteSettings& writing, const FrameReader& reader);

class PictureWriter : public FrameWriter {
public:
    PictureWriter(std::unique_ptr<OutputTarget> target, OutputFormat format, Size size,
                  PictureSettings settings);

    void write(const CroppedFrame& frame) override;
    std::string finish(int frames) override;
    std::string delivered(int frames) const override;

private:
    std::unique_ptr<OutputTarget> m_target;
    OutputFormat m_format;
    Size m_size;
    PictureSettings m_settings;
};

}  // namespace vizcrop_tool
