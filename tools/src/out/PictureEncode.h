// Pictures out, encoded in memory: PNG through libpng, JPEG through
// libjpeg-turbo.
#pragma once

#include <cstdint>
#include <vector>

#include "Image.h"

namespace vizcrop_tool {

std::vector<uint8_t> encodePng(const RgbImage& image);
// `quality` from 1 to 100; 4:2:0 chroma, as the frames themselves are.
std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality);

}  // namespace vizcrop_tool
