// TIFF photos through libtiff: 8- and 16-bit samples, RGB, greyscale and
// whatever else libtiff's RGBA reader takes (palette, CMYK, YCbCr), in
// strips or tiles, any of its compressions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace vizcrop_tool {

// "II*\0" or "MM\0*" (4 bytes).
bool isTiffSignature(const std::vector<uint8_t>& head);

// The first picture of the file, upright as its orientation tag says, with
// transparent pixels laid over `background` (0xAARRGGBB, alpha ignored).
RgbImage decodeTiff(const std::vector<uint8_t>& bytes, const std::string& name,
                    uint32_t background);

// The first picture's ICC profile; empty when it has none.
std::vector<uint8_t> tiffIccProfile(const std::vector<uint8_t>& bytes);

}  // namespace vizcrop_tool
