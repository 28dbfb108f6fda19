// A raw input file: one or more YUV 4:2:0 semi-planar (NV21) frames of one
// size, back to back, read a frame at a time.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

class RawInput {
public:
    // Throws a file ToolError when the file cannot be opened or its length is
    // not a whole number of frames, and a usage one for an odd size.
    RawInput(const std::string& path, Size frameSize);

    int frameCount() const { return m_frames; }
    // Reads the next frame into `frame` (resized to one frame).
    void readFrame(std::vector<uint8_t>* frame);

private:
    std::string m_path;
    Size m_size;
    size_t m_frameBytes;
    int m_frames;
    std::ifstream m_in;
};

}  // namespace vizcrop_tool
