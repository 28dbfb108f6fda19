// Pictures out, encoded in memory: PNG through libpng, JPEG through
// libjpeg-turbo, WebP through libwebp (and libwebpmux); each with the photo's metadata when
// it is given (see PhotoMetadata: its EXIF block made to fit the picture
// already).
#pragma once

#include <cstdint>
#include <vector>

#include "Image.h"
#include "in/PhotoMetadata.h"
#include "outputs/OutputFormat.h"

namespace vizcrop_tool {

// The ICC profile in an iCCP chunk (an sRGB chunk without one, as before),
// the EXIF block in an eXIf chunk.
std::vector<uint8_t> encodePng(const RgbImage& image, const PhotoMetadata& metadata = {});
// `quality` from 1 to 100. The EXIF block in an APP1 segment after the JFIF
// one, the ICC profile in APP2 "ICC_PROFILE" chunks; an EXIF block too large
// for one segment is left out.
std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality,
                                JpegChroma chroma = JpegChroma::k420,
                                const PhotoMetadata& metadata = {});

// `quality` from 1 to 100: lossy (VP8) below 100, lossless (VP8L) at 100.
// The ICC profile and the EXIF block in ICCP and EXIF chunks.
std::vector<uint8_t> encodeWebp(const RgbImage& image, int quality,
                                const PhotoMetadata& metadata = {});

}  // namespace vizcrop_tool
