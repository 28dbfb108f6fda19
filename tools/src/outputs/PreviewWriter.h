// The preview picture of the first frame: its input with every source
// rectangle outlined, beside its output.
#pragma once

#include <memory>

#include "in/FrameReader.h"
#include "outputs/FrameWriter.h"
#include "outputs/OutputTarget.h"

namespace vizcrop_tool {

class PreviewWriter : public FrameWriter {
public:
    // `reader` turns the input frame into a picture; it must outlive this.
    // The preview is scaled down to fit `most`.
    PreviewWriter(std::unique_ptr<OutputTarget> target, const FrameReader& reader, Size output,
                  Size most);

    void write(const CroppedFrame& frame) override;
    std::string finish(int frames) override;

private:
    std::unique_ptr<OutputTarget> m_target;
    const FrameReader& m_reader;
    Size m_output;
    Size m_most;
    Size m_written;
};

}  // namespace vizcrop_tool
