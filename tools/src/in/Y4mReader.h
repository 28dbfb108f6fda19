// A Y4M (YUV4MPEG2) input, as ffmpeg's "-f yuv4mpegpipe" and mpv write it:
// a header line with the size, then "FRAME" lines each followed by one 4:2:0
// planar frame (Y, U, V), converted to NV21 with libyuv. A stream tagged
// XCOLORRANGE=FULL (ffmpeg's yuvj420p) is brought into limited range. The header is a line
// of space-separated tags, read here; no library in Debian short of a whole
// demuxer reads it.
#pragma once

#include <memory>

#include "in/FrameReader.h"
#include "in/InputStream.h"

namespace vizcrop_tool {

// "YUV4MPEG2 ": the first bytes of every Y4M stream.
bool isY4mSignature(const std::vector<uint8_t>& head);

class Y4mReader : public FrameReader {
public:
    // Reads the header; throws a file ToolError for one this tool cannot
    // take (a colour space other than 4:2:0, a size beyond kMaxSide,
    // interlaced frames, a broken line). Frames with an odd side are padded
    // by one row or column, repeating the last, as photos are.
    explicit Y4mReader(std::unique_ptr<InputStream> in);

    Size frameSize() const override { return m_size; }
    Size pictureSize() const override { return m_picture; }
    RgbImage picture(const std::vector<uint8_t>& frame) const override;
    std::string frameRate() const override { return m_frameRate; }
    ColourRange statedRange() const override { return m_range; }
    bool next(std::vector<uint8_t>* frame) override;

private:
    std::unique_ptr<InputStream> m_in;
    Size m_size;     // the frames handed out, even
    Size m_picture;  // as the stream has them
    std::string m_frameRate;
    ColourRange m_range = ColourRange::kUnstated;  // its XCOLORRANGE tag
    size_t m_frameBytes = 0;  // of a frame in the stream
    int m_frames = 0;                // whole frames read
    std::vector<uint8_t> m_planar;   // one frame as the stream holds it
};

}  // namespace vizcrop_tool
