// WebP photos through libwebp: still pictures, lossy or lossless, with or
// without alpha. An animated WebP is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "in/PhotoMetadata.h"

namespace vizcrop_tool {

// "RIFF", a size, "WEBP" (12 bytes).
bool isWebpSignature(const std::vector<uint8_t>& head);

// Transparent pixels laid over `background` (0xAARRGGBB, alpha ignored).
RgbImage decodeWebp(const std::vector<uint8_t>& bytes, const std::string& name,
                    uint32_t background);

// The file's EXIF and ICCP chunks.
PhotoMetadata webpMetadata(const std::vector<uint8_t>& bytes);

}  // namespace vizcrop_tool
