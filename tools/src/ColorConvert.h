// RGB to and from YUV 4:2:0 semi-planar with V before U (NV21), BT.601
// limited range, all through libyuv. A frame is width x height luma bytes
// followed by height / 2 rows of width interleaved V, U bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Image.h"

namespace vizcrop_tool {

// Bytes of one frame; width and height must be even.
size_t nv21Bytes(Size size);

struct Nv21Frame {
    Size size;
    std::vector<uint8_t> bytes;
};

// Converts a picture to NV21. A picture with an odd width or height is first
// made even by repeating its last column or row, so rectangles in its
// coordinates keep their meaning.
Nv21Frame toNv21(const RgbImage& image);

// Converts an NV21 frame of an even size to RGB.
RgbImage toRgb(const uint8_t* nv21, Size size);

}  // namespace vizcrop_tool
