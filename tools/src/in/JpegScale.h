// A crop that shrinks a big JPEG needs no full-size decode: libjpeg decodes
// at 1/8 to 8/8 of the size for less work than the whole (its DCT scaling
// averages pixels, where the GPU's bilinear shrink would skip them), and the
// smaller picture costs less to convert, copy and upload.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// The eighths of its size the photo at `path` is decoded at for a crop with
// these rectangles (sources in the whole picture's coordinates): 8 unless it
// is a JPEG, every source lies inside it and every rectangle is shrunk to
// half or less; then the fewest eighths that still shrink each of them.
int jpegDecodeEighths(const std::string& path, const std::vector<RectPair>& pairs);
// The same for a JPEG of `picture` size (as a viewer shows it) known already.
// With `pastEdges`, sources may reach past the picture's edge too, when the
// decode is exactly that share of its sides (libjpeg rounds them up, which
// would move the edge the background or the repeated pixels start from);
// the caller then checks and warns of the rectangles in whole-picture
// coordinates.
int jpegDecodeEighths(Size picture, const std::vector<RectPair>& pairs, bool pastEdges = false);

// The size a viewer shows of the JPEG at `path` (EXIF orientations 5 to 8
// swap its sides); none unless it is a regular file holding a readable JPEG.
std::optional<Size> jpegPictureSize(const std::string& path);

// A face search's copy may be scaled up this much from the decode it is
// made of: HOG features hardly change for so little, and a decode a step of
// libjpeg's eighths smaller costs a good deal less to make, convert, upload
// and shrink.
constexpr double kMostSearchEnlargement = 1.2;

// The eighths (1 to 8) a JPEG of `picture` size is decoded at for a face
// search on a copy of `search` size: the fewest whose decode is on neither
// side smaller than that copy over kMostSearchEnlargement.
int jpegSearchEighths(Size picture, Size search);

// The side of a JPEG's side of `whole` pixels decoded at `eighths` (libjpeg
// rounds up).
inline int jpegScaledSide(int whole, int eighths) { return (whole * eighths + 7) / 8; }

// The pairs' sources in the coordinates of a picture decoded at `eighths`,
// scaled as scaledArguments scales them; destinations are kept.
std::vector<RectPair> scaledPairs(const std::vector<RectPair>& pairs, int eighths);

// The arguments' sources in the coordinates of a picture decoded at `eighths`.
std::vector<RectArgument> scaledArguments(const std::vector<RectArgument>& arguments, int eighths);

}  // namespace vizcrop_tool
