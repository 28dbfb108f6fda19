/*
 * Builds the benchmark's input and the CPU result it is compared with. makeFrame paints a YUV
 * 4:2:0 image and makeJob lays out face rectangles and output cells, both from a seeded generator,
 * so equal arguments give equal work. peerCrop fills the output with the background and scales
 * each rectangle into its cell, relying on makeJob's even coordinates to keep chroma aligned. psnr
 * compares two images byte by byte.
 */
#include "Workload.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bench {
namespace {

// Rounds to nearest before bounding, so the narrowing cast cannot wrap while low and high lie
// within 0 to 255.
uint8_t clampByte(double value, int low, int high) {
    return static_cast<uint8_t>(std::min<double>(high, std::max<double>(low, std::lround(value))));
}

// A small deterministic generator, so every run crops the same faces.
class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    uint32_t next() {
        // The state wraps modulo 2^32. The low bits of such a generator repeat quickly, so the
        // lowest eight are dropped.
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    // Both ends are reachable: 0 gives 0.0 and 0xFFFF gives 1.0.
    double unit() { return static_cast<double>(next() & 0xFFFF) / 65535.0; }

private:
    uint32_t m_state;
};

int even(double value) {
    return static_cast<int>(value) & ~1;
}

}  // namespace

std::vector<uint8_t> makeFrame(int width, int height, int seed) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2);
    Random noise(static_cast<uint32_t>(seed) + 7);
    const double phase = seed * 0.37;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Shading, texture and noise of -6 to 6 stay between 41 and 199; the 45 added below
            // can reach 244, which the clamp cuts to 235.
            double luma = 120 + 55 * std::sin(x * 0.0061 + phase) * std::cos(y * 0.0083) +
                          18 * std::sin((x + 2 * y) * 0.045) + static_cast<int>(noise.next() % 13) -
                          6;
            // A few objects with hard edges.
            if ((x / 97 + y / 71) % 5 == 0) luma += 45;
            // Assigned after the blocks are brightened, so the lines stay at 30 across them.
            if (x % 211 < 3 || y % 157 < 2) luma = 30;
            row[x] = clampByte(luma, 16, 235);
        }
    }
    uint8_t* chroma = frame.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* row = chroma + static_cast<size_t>(y) * width;
        for (int x = 0; x + 1 < width; x += 2) {
            row[x] = clampByte(128 + 38 * std::sin(x * 0.004 + y * 0.006 + phase), 16, 240);  // V
            row[x + 1] = clampByte(
                128 + 34 * std::cos(x * 0.005 - y * 0.004) + static_cast<int>(noise.next() % 5) - 2,
                16, 240);  // U
        }
    }
    return frame;
}

Job makeJob(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int faces) {
    Job job{srcWidth, srcHeight, dstWidth, dstHeight, 0xFF000000u, {}, {}};
    Random random(static_cast<uint32_t>(faces * 131 + srcWidth));
    // Five faces give 3 columns and 2 rows. faces must be at least 1, since the row count divides
    // by columns.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(faces))));
    const int rows = (faces + columns - 1) / columns;
    const int cellWidth = even(dstWidth / columns);
    const int cellHeight = even(dstHeight / rows);
    const int shorter = std::min(srcWidth, srcHeight);
    for (int i = 0; i < faces; ++i) {
        // Between 12% and 35% of the shorter side: for 1080 the smallest is 129.6, made even as
        // 128, with a height of 160.
        const int faceWidth = std::max(2, even(shorter * (0.12 + 0.23 * random.unit())));
        const int faceHeight = std::min(even(srcHeight), std::max(2, even(faceWidth * 1.25)));
        // The factor is at most 1, so the face ends inside the source.
        const int x = even((srcWidth - faceWidth) * random.unit());
        const int y = even((srcHeight - faceHeight) * random.unit());
        job.src.push_back(ROIDATA{static_cast<float>(x), static_cast<float>(y),
                                  static_cast<float>(faceWidth), static_cast<float>(faceHeight)});
        // Cells fill row by row: four faces on 640x480 get 320x240 cells, and face 3 lands at
        // (320, 240).
        job.dst.push_back(ROIDATA{static_cast<float>((i % columns) * cellWidth),
                                  static_cast<float>((i / columns) * cellHeight),
                                  static_cast<float>(cellWidth), static_cast<float>(cellHeight)});
    }
    return job;
}

libyuv::FilterMode libyuvFilter(PeerFilter filter) {
    return filter == PeerFilter::kBox ? libyuv::kFilterBox : libyuv::kFilterBilinear;
}

// Limited-range BT.601 weights; alpha is ignored. Opaque black gives Y 16, U 128, V 128.
PeerBackground peerBackground(const Job& job) {
    const double r = (job.background >> 16) & 0xFF;
    const double g = (job.background >> 8) & 0xFF;
    const double b = job.background & 0xFF;
    return {clampByte(16 + 0.257 * r + 0.504 * g + 0.098 * b, 0, 255),
            clampByte(128 - 0.148 * r - 0.291 * g + 0.439 * b, 0, 255),
            clampByte(128 + 0.439 * r - 0.368 * g - 0.071 * b, 0, 255)};
}

double psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal or empty input would otherwise divide by zero or take the logarithm of zero. A
    // difference of 1 in every byte gives about 48.1 dB.
    if (sum == 0 || bytes == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(bytes) / sum);
}

// Rectangles are not checked against either image, so the job must keep them inside.
void peerCrop(const Job& job, const uint8_t* src, int srcStride, uint8_t* dst,
              PeerFilter filter) {
    const int w = job.dstWidth;
    const int h = job.dstHeight;
    const PeerBackground back = peerBackground(job);
    const uint8_t backY = back.y, backU = back.u, backV = back.v;

    uint8_t* dstY = dst;
    uint8_t* dstVU = dst + static_cast<size_t>(w) * h;
    std::memset(dstY, backY, static_cast<size_t>(w) * h);
    for (int x = 0; x + 1 < w; x += 2) {
        dstVU[x] = backV;
        dstVU[x + 1] = backU;
    }
    for (int y = 1; y < h / 2; ++y) {
        std::memcpy(dstVU + static_cast<size_t>(y) * w, dstVU, static_cast<size_t>(w));
    }

    const uint8_t* srcY = src;
    const uint8_t* srcVU = src + static_cast<size_t>(srcStride) * job.srcHeight;
    for (int i = 0; i < job.count(); ++i) {
        const ROIDATA& s = job.src[i];
        const ROIDATA& d = job.dst[i];
        const int sx = static_cast<int>(s.x), sy = static_cast<int>(s.y);
        const int dx = static_cast<int>(d.x), dy = static_cast<int>(d.y);
        // Chroma has half the rows, hence sy / 2, but a VU pair spans two bytes for two columns,
        // so sx is used unhalved and must be even to start on a V. NV12Scale treats both chroma
        // channels alike, so the V-first order carries through.
        libyuv::NV12Scale(srcY + static_cast<size_t>(sy) * srcStride + sx, srcStride,
                          srcVU + static_cast<size_t>(sy / 2) * srcStride + sx, srcStride,
                          static_cast<int>(s.width), static_cast<int>(s.height),
                          dstY + static_cast<size_t>(dy) * w + dx, w,
                          dstVU + static_cast<size_t>(dy / 2) * w + dx, w,
                          static_cast<int>(d.width), static_cast<int>(d.height),
                          libyuvFilter(filter));
    }
}

}  // namespace bench
