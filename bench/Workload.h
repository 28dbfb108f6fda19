// The jobs the benchmark runs: a photo-like source frame, face rectangles
// spread over it, destination cells tiling the output, and the same job done
// on the CPU with libyuv (the peer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VizcropTypes.h"

namespace bench {

// YUV 4:2:0 semi-planar (V before U), width x height x 1.5 bytes: smooth
// shading, fine texture and a few hard edges, different for every seed.
std::vector<uint8_t> makeFrame(int width, int height, int seed);

struct Job {
    int srcWidth, srcHeight;
    int dstWidth, dstHeight;
    uint32_t background;       // 0xAARRGGBB
    std::vector<ROIDATA> src;  // faces in source pixels, even coordinates
    std::vector<ROIDATA> dst;  // cells in output pixels, even coordinates
    int count() const { return static_cast<int>(src.size()); }
    size_t srcBytes() const { return static_cast<size_t>(srcWidth) * srcHeight * 3 / 2; }
    size_t dstBytes() const { return static_cast<size_t>(dstWidth) * dstHeight * 3 / 2; }
};

// `faces` faces of varied sizes at varied places of the source, each drawn
// into one cell of a near-square grid over the output.
Job makeJob(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int faces);

// The CPU peer: the background, then a bilinear NV12Scale of each face into
// its cell, later faces over earlier ones. `src` rows are `srcStride` bytes
// apart (luma and chroma alike); the output is dstWidth x dstHeight x 1.5
// bytes at width pitch.
void peerCrop(const Job& job, const uint8_t* src, int srcStride, uint8_t* dst);

}  // namespace bench
