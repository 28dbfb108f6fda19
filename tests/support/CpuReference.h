// The crop done on the CPU the way the GPU path is meant to do it: the source
// turned to RGB (BT.601 limited range, each chroma pair for a 2 x 2 block),
// each destination pixel sampled bilinearly at its centre with clamp to edge,
// later rectangles over earlier ones, then back to YUV 4:2:0 with chroma from
// the average of each 2 x 2 block. All in floating point, rounded to 8 bits
// where the GPU path holds 8-bit values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VizcropTypes.h"

namespace testing_support {

struct RectPair {
    ROIDATA src;
    ROIDATA dst;
};

struct CropJob {
    int srcWidth, srcHeight;
    int dstWidth, dstHeight;
    uint32_t background;  // 0xAARRGGBB
    std::vector<RectPair> rects;
    // The byte form samples the source widened to a multiple of 32, each
    // row's end repeating its last luma byte or V, U pair; the buffer form
    // samples it as it is.
    bool widenedSource;
};

// YUV 4:2:0 semi-planar (V before U), dstWidth x dstHeight x 1.5 bytes.
std::vector<uint8_t> referenceCrop(const CropJob& job, const uint8_t* nv21);

// A photo-like test image: smooth gradients, a few hard edges and a marked
// top-left corner, so orientation and sampling errors both show.
std::vector<uint8_t> makeTestImage(int width, int height, int seed = 0);

struct Difference {
    int maxLuma = 0, maxChroma = 0;
    double meanLuma = 0, meanChroma = 0;
    int worstX = -1, worstY = -1;  // pixel of the largest luma error
    int expected = 0, seen = 0;
    std::string describe() const;
};

Difference compareNV21(const uint8_t* expected, const uint8_t* seen, int width, int height);

}  // namespace testing_support
