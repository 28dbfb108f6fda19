// Where the results of a crop go. The crop loop hands every writer each
// frame in order, then finishes them all; a writer keeps what it needs
// (a picture writer the first frame only, a stream writer every frame).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// One frame of the crop: its input (NV21 of the reader's frame size), the
// rectangles it was cropped with and the result (NV21 of the output size).
struct CroppedFrame {
    int index;
    const std::vector<uint8_t>& input;
    const std::vector<RectPair>& rects;
    const uint8_t* output;
};

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual void write(const CroppedFrame& frame) = 0;
    // Completes the output (renames a finished file into place) and returns
    // the line that tells the user what was written.
    virtual std::string finish(int frames) = 0;
    // What has reached a reader already while `frames` frames were written
    // and before finish(): for an output written into directly (standard
    // output, a FIFO, a device), e.g. "standard output (30 frames)"; empty
    // for a file that only finish() puts in place.
    virtual std::string delivered(int frames) const {
        (void)frames;
        return "";
    }
};

}  // namespace vizcrop_tool
