// A crop that reads a small part of a big JPEG needs no decode of the rest:
// libjpeg decodes only the iMCU columns a part covers (jpeg_crop_scanline),
// skips the rows above it (jpeg_skip_scanlines: their coded data is still
// read, as Huffman coding needs, but not turned into pixels) and stops
// after its last row, leaving the rest of the file unread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Image.h"

namespace vizcrop_tool {

// A part of a decoded picture, in its pixels.
struct JpegPart {
    int x = 0, y = 0, width = 0, height = 0;
};

// Pixels a part keeps around what the crop reads: the bilinear taps reach a
// texel past a source's edge, a chroma texel of the NV21 frame is two
// pixels wide, and libjpeg's upsampling of a cut-off iMCU column or row
// repeats its last samples, which must stay outside the taps' reach.
constexpr int kJpegPartMargin = 8;

// The part of a picture of `decoded` size a crop reading `needed` (the
// bounds of every source, in that picture's pixels) takes: grown by
// kJpegPartMargin, to even offsets and even sides (an odd side only where it
// ends at the picture's), so that its NV21 frame's chroma pairs are the
// whole picture's, and within the picture.
JpegPart jpegPartFor(const ROIDATA& needed, Size decoded);

// The bounds of what a crop with these rectangles reads: every source's
// (a turned one's upright bounding box), together. None without a rectangle.
std::optional<ROIDATA> sourceBounds(const std::vector<RectPair>& pairs);

// Decodes `part` of a JPEG at `eighths` / 8 of its size, as the whole
// decode (accurate integer DCT, fancy upsampling) would give it. False when
// the file is not one decoded in part: a progressive one (libjpeg decodes
// all of its scans for any part, and the whole decode counts them) or a
// CMYK or YCCK one. A corrupt file, or one that ends before the part's last
// row, throws a file ToolError as the whole decode does; libjpeg's warnings
// count as failures too. What lies after the part's last row is not read.
bool decodeJpegPart(const std::vector<uint8_t>& bytes, const std::string& name, int eighths,
                    const JpegPart& part, RgbImage* image);

}  // namespace vizcrop_tool
