// A crop that shrinks a big JPEG needs no full-size decode: libjpeg decodes
// at 1/8 to 8/8 of the size for less work than the whole (its DCT scaling
// averages pixels, where the GPU's bilinear shrink would skip them), and the
// smaller picture costs less to convert, copy and upload.
#pragma once

#include <string>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// The eighths of its size the photo at `path` is decoded at for a crop with
// these rectangles (sources in the whole picture's coordinates): 8 unless it
// is a JPEG, every source lies inside it and every rectangle is shrunk to
// half or less; then the fewest eighths that still shrink each of them.
int jpegDecodeEighths(const std::string& path, const std::vector<RectPair>& pairs);

// The arguments' sources in the coordinates of a picture decoded at `eighths`.
std::vector<RectArgument> scaledArguments(const std::vector<RectArgument>& arguments, int eighths);

}  // namespace vizcrop_tool
