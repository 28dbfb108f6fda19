// The preview picture: the input with every source rectangle outlined, and
// beside it the output with each destination outlined in the same colour,
// scaled down to fit a given size (a screen by default).
#pragma once

#include <vector>

#include "Image.h"

namespace vizcrop_tool {

// The preview fits a screen unless --preview-size says otherwise.
constexpr int kDefaultPreviewWidth = 1920;
constexpr int kDefaultPreviewHeight = 1080;

// The output takes at most half of `most`'s width, the input what is left;
// neither is enlarged. A `most` too small for both is still met as near as
// a pixel of each allows.
RgbImage makePreview(const RgbImage& input, const RgbImage& output,
                     const std::vector<RectPair>& rects, Size most);

}  // namespace vizcrop_tool
