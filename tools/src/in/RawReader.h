// A raw input: YUV 4:2:0 semi-planar (NV21) frames of one size, back to
// back, read a frame at a time from a file or a stream.
#pragma once

#include <memory>

#include "in/FrameReader.h"
#include "in/InputStream.h"

namespace vizcrop_tool {

class RawReader : public FrameReader {
public:
    // Throws a usage ToolError for an odd size (the size is within kMaxSide,
    // as parseSize reads it), and a file one when a file's length is not a
    // whole number of frames. Frames of the `range` kFull are brought into
    // limited range as they are read.
    RawReader(std::unique_ptr<InputStream> in, Size frameSize,
              ColourRange range = ColourRange::kUnstated);

    Size frameSize() const override { return m_size; }
    int frameCount() const override { return m_frames; }
    ColourRange statedRange() const override { return m_range; }
    bool next(std::vector<uint8_t>* frame) override;

private:
    std::unique_ptr<InputStream> m_in;
    Size m_size;
    size_t m_frameBytes;
    ColourRange m_range;
    int m_frames = 0;  // of a file; 0 for a stream
    int m_read = 0;    // whole frames read
};

}  // namespace vizcrop_tool
