// The preview picture: the input with every source rectangle outlined, and
// beside it the output with each destination outlined in the same colour.
#pragma once

#include <vector>

#include "Image.h"

namespace vizcrop_tool {

RgbImage makePreview(const RgbImage& input, const RgbImage& output,
                     const std::vector<RectPair>& rects);

}  // namespace vizcrop_tool
