// Every frame of the crop into one stream: raw NV21 frames back to back, or
// a Y4M stream (a "YUV4MPEG2" header, then "FRAME" and the 4:2:0 planar
// frame, Y then U then V, converted with libyuv) that ffmpeg, ffplay and mpv
// read without being told the size.
#pragma once

#include <memory>

#include "outputs/FrameWriter.h"
#include "outputs/OutputFormat.h"
#include "outputs/OutputTarget.h"

namespace vizcrop_tool {

// Throws a usage ToolError when `target` is a terminal: frames and pictures
// are bytes no terminal shows, and some it would take as commands.
void refuseTerminal(const OutputTarget& target);

class StreamWriter : public FrameWriter {
public:
    // `frameRate` as Y4M writes it ("25:1"); used by Y4M only, as is
    // `tagRange`: the header says XCOLORRANGE=LIMITED, what the frames are,
    // when the input said a range of its own.
    StreamWriter(std::unique_ptr<OutputTarget> target, OutputFormat format, Size size,
                 std::string frameRate, bool tagRange = false);

    void write(const CroppedFrame& frame) override;
    std::string finish(int frames) override;
    std::string delivered(int frames) const override;

private:
    std::unique_ptr<OutputTarget> m_target;
    OutputFormat m_format;
    Size m_size;
    std::string m_frameRate;
    bool m_tagRange;
    std::vector<uint8_t> m_planar;  // one Y4M frame
};

}  // namespace vizcrop_tool
