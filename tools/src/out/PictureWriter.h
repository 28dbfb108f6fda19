// The first frame of the crop as a PNG or JPEG picture.
#pragma once

#include <memory>

#include "out/FrameWriter.h"
#include "out/OutputFormat.h"
#include "out/OutputTarget.h"

namespace vizcrop_tool {

class PictureWriter : public FrameWriter {
public:
    // `quality` is for JPEG only.
    PictureWriter(std::unique_ptr<OutputTarget> target, OutputFormat format, Size size,
                  int quality);

    void write(const CroppedFrame& frame) override;
    std::string finish(int frames) override;
    std::string delivered(int frames) const override;

private:
    std::unique_ptr<OutputTarget> m_target;
    OutputFormat m_format;
    Size m_size;
    int m_quality;
};

}  // namespace vizcrop_tool
