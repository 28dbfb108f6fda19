// Photos in: PNG through libpng, JPEG through libjpeg-turbo, WebP through
// libwebp (in/WebpDecode.h), TIFF through libtiff (in/TiffDecode.h), recognised by
// their first bytes. A truncated or corrupt photo is a file ToolError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "in/JpegRegion.h"

namespace vizcrop_tool {

enum class PhotoKind { kPng, kJpeg, kWebp, kTiff, kNone };

// What the first bytes of a file say it is (12 are enough).
PhotoKind photoKind(const std::vector<uint8_t>& head);

// "PNG", "JPEG", "WebP" or "TIFF".
const char* photoKindName(PhotoKind kind);

// Decodes a whole PNG, JPEG, WebP or TIFF file into RGB, with transparent pixels laid
// over `background` (0xAARRGGBB; its alpha is ignored) and a JPEG turned
// upright as its EXIF orientation says. `name` names the file in messages.
// A JPEG is decoded at `jpegEighths` / 8 of its size (libjpeg's DCT scaling,
// which averages rather than skips pixels): its pixel (x, y) then stands for
// (x, y) * 8 / jpegEighths of the whole picture. A photo whose decode and
// crop would take more address space than is left for it
// (addressSpaceForPhotos) is refused before it is
// decoded, and so is a progressive JPEG of more than 500 scans.
//
// With `jpegNeeds` (the bounds of what a crop reads, in the coordinates of
// the picture decoded at jpegEighths), an upright JPEG (EXIF orientation 1
// or none) that holds them may be decoded in part (in/JpegRegion.h): the
// picture returned is then the part `*jpegPart` says, whose size is checked
// against the address space instead of the whole's. `*jpegPart` has no
// value when the whole picture was decoded.
RgbImage decodePhoto(const std::vector<uint8_t>& bytes, const std::string& name,
                     uint32_t background, int jpegEighths = 8,
                     const ROIDATA* jpegNeeds = nullptr, std::optional<JpegPart>* jpegPart = nullptr);

}  // namespace vizcrop_tool
