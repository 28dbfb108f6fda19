// The jobs the benchmark runs: a photo-like source frame, face rectangles
// spread over it, destination cells tiling the output, and the same job done
// on the CPU with libyuv (the peer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <libyuv/scale.h>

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

// How the peer scales: bilinear, as the engine draws by default, or libyuv's
// box filter (an area average when reducing), the counterpart of the
// engine's filtered reductions.
enum class PeerFilter { kBilinear, kBox };
libyuv::FilterMode libyuvFilter(PeerFilter filter);

// The background colour in the output's bytes.
struct PeerBackground {
    uint8_t y, u, v;
};
PeerBackground peerBackground(const Job& job);

// The CPU peer: the background, then an NV12Scale of each face into its
// cell, later faces over earlier ones. `src` rows are `srcStride` bytes
// apart (luma and chroma alike); the output is dstWidth x dstHeight x 1.5
// bytes at width pitch.
void peerCrop(const Job& job, const uint8_t* src, int srcStride, uint8_t* dst,
              PeerFilter filter = PeerFilter::kBilinear);

// Peak signal-to-noise ratio in dB of two images of the same size, over
// every byte (luma and chroma); 99 when they are equal.
double psnr(const uint8_t* a, const uint8_t* b, size_t bytes);

}  // namespace bench
