// The crop done on the CPU the way the GPU path is meant to do it: the source
// turned to RGB (BT.601 limited range, each chroma pair for a 2 x 2 block),
// each destination pixel sampled bilinearly at its centre with clamp to edge,
// later rectangles over earlier ones, then back to YUV 4:2:0 with chroma from
// the average of each 2 x 2 block. All in floating point, rounded to 8 bits
// where the GPU path holds 8-bit values. A turned source rectangle is
// sampled the same way at the turned points.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "VizcropTypes.h"

namespace testing_support {

// The engine's widened width: `width` rounded up to a multiple of 32, as the
// byte form's source copy and the render target are.
inline int widen32(int width) {
    return (width % 32) ? (width / 32 + 1) * 32 : width;
}

// The tolerance of a crop against the reference. Per sample: the GPU path
// rounds to 8 bits four times (upload, sampling weights, render target,
// conversion) where the reference rounds in floating point. Over a whole
// image, the mean error of luma and of chroma stays below the mean bound.
constexpr int kMaxSampleError = 4;
constexpr double kMaxMeanSampleError = 1.0;

struct RectPair {
    ROIDATA src;
    ROIDATA dst;
    // Degrees about the source rectangle's centre, counter-clockwise as the
    // picture is shown (doTurnedFaceCrop). A turned rectangle samples at the
    // turned points and shows the background where they leave the image; a
    // whole number of turns is upright, sampled as doFaceCrop samples; one
    // that is not finite draws nothing.
    float angle = 0;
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

// What the crop may produce. GL leaves one choice: a pixel whose centre lies
// on a destination edge belongs to exactly one of the two sides, but which
// one is the driver's (llvmpipe and softpipe choose differently). GL also
// snaps vertices to its subpixel grid, of which it promises 4 bits, so a
// centre within half a step (1/32 pixel) of an edge is such a pixel too. For
// those the reference keeps every outcome: each rectangle the pixel may or may
// not belong to, in drawing order. Everywhere else it is exact.
struct ReferenceImage {
    // YUV 4:2:0 semi-planar (V before U), dstWidth x dstHeight x 1.5 bytes,
    // with every edge pixel given to the rectangle.
    std::vector<uint8_t> bytes;
    // For the bytes GL may produce otherwise, the other values they may have.
    std::unordered_map<size_t, std::vector<uint8_t>> others;
};

ReferenceImage referenceCrop(const CropJob& job, const uint8_t* nv21);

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

// Compares each byte with the nearest value the reference allows. `columns`
// (default: all) limits the comparison to the left columns of each row.
Difference compareNV21(const ReferenceImage& expected, const uint8_t* seen, int width, int height,
                       int columns = -1);

}  // namespace testing_support
