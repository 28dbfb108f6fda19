// The range of a stream's levels: the library crops limited-range ("TV",
// luma 16-235, chroma 16-240) frames, as every conversion of the tool's
// assumes; a full-range ("PC", 0-255) stream, ffmpeg's yuvj420p, is brought
// into limited range as it is read, so no level is clipped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vizcrop_tool {

enum class ColourRange {
    kUnstated,  // the input says nothing: taken as limited
    kLimited,
    kFull,
};

// Maps full-range levels to limited range in place: `luma` bytes with the
// luma table, `chroma` bytes (U, V or both interleaved) with the chroma
// table. Each table maps a level to the nearest limited level, as a
// 16 + 219 / 255 (luma) or 128 + 224 / 255 (chroma, about 128) scale does.
void fullToLimitedLuma(uint8_t* luma, size_t size);
void fullToLimitedChroma(uint8_t* chroma, size_t size);

}  // namespace vizcrop_tool
