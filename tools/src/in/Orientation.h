// Photos turned upright as their EXIF orientation tag says, so rectangles in
// the coordinates a viewer (or a face detector) shows match what is cropped.
#pragma once

#include <cstdint>
#include <vector>

#include "Image.h"

namespace vizcrop_tool {

// The EXIF orientation (1 to 8) of a JPEG file read with libexif; 1 (as
// stored) when the file has none or an unknown value.
int exifOrientation(const std::vector<uint8_t>& jpeg);

// The picture as it is meant to be seen: orientation 1 unchanged, 2 mirrored,
// 3 turned half round, 4 flipped, 5 to 8 the transposed forms.
RgbImage upright(const RgbImage& stored, int orientation);

}  // namespace vizcrop_tool
