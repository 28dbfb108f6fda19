// setReductionFilter on the real Mesa GL: reductions by more than 2x, upright
// and turned, in both source forms, against a CPU area average of the
// source; the bytes of an object that never turned it on, whether it is off
// again or the rectangles are reduced by 2x or less; and the tap grid that
// spreads the taps over each output pixel's footprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"
#include "ErrorNames.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include "vizcrop_mesh/TapGrid.h"

using namespace testing_support;

namespace {

// An area average of the source taken by the GPU's taps and by the
// reference's samples differs in where each places its points and in 8-bit
// rounding; aliasing, which the filter is there to remove, costs far more
// (a zone plate reduced bilinearly scores under 20 dB here).
constexpr double kMinPsnr = 30.0;

constexpr uint32_t kBackground = 0xFF2040C0u;

// Luma of an opaque 0xAARRGGBB colour, BT.601 limited range.
double lumaOf(uint32_t argb) {
    const double r = ((argb >> 16) & 0xFF) / 255.0, g = ((argb >> 8) & 0xFF) / 255.0,
                 b = (argb & 0xFF) / 255.0;
    return 16.0 + 65.481 * r + 128.553 * g + 24.966 * b;
}

// A grey zone plate centred on `box`: rings whose frequency grows with the
// distance from the centre, 0.45 cycles a pixel at the box's corners and
// more beyond. Luma 128 +- 90 (within limited range), chroma neutral.
std::vector<uint8_t> zonePlate(int width, int height, ROIDATA box) {
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3 / 2, 128);
    const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
    const double reach = std::hypot(box.width / 2.0, box.height / 2.0);
    const double k = M_PI * 0.45 / reach;  // phase = k r^2: frequency k r / pi
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double value = 128.0 + 90.0 * std::cos(k * (dx * dx + dy * dy));
            image[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::lround(value));
        }
    }
    return image;
}

struct Case {
    const char* name;
    int srcWidth, srcHeight, dstWidth, dstHeight;
    ROIDATA src, dst;  // dst in whole pixels
    float angle;       // degrees, as doTurnedFaceCrop takes it
    bool fromBuffer;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The area average of the source's luma over each pixel of `c.dst`: the
// source as the squares of its pixels, sampled on a grid at most half a
// pixel apart over the pixel's footprint, the background where a turned
// rectangle leaves the image and the edge pixel where an upright one does.
std::vector<double> areaAverage(const Case& c, const std::vector<uint8_t>& image) {
    const double scale = std::max(c.src.width / c.dst.width, c.src.height / c.dst.height);
    const int grid = static_cast<int>(std::ceil(2.0 * scale));
    const bool turned = std::fmod(c.angle, 360.0f) != 0.0f;
    const double radians = c.angle * M_PI / 180.0, cs = std::cos(radians), sn = std::sin(radians);
    const double cx = c.src.x + c.src.width / 2.0, cy = c.src.y + c.src.height / 2.0;
    const double background = lumaOf(kBackground);
    const int w = static_cast<int>(c.dst.width), h = static_cast<int>(c.dst.height);
    std::vector<double> luma(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int j = 0; j < grid; ++j) {
                for (int i = 0; i < grid; ++i) {
                    // The point across the upright rectangle, from its centre.
                    const double u = ((x + (i + 0.5) / grid) / w - 0.5) * c.src.width;
                    const double v = ((y + (j + 0.5) / grid) / h - 0.5) * c.src.height;
                    const double sx = turned ? cx + u * cs + v * sn : cx + u;
                    const double sy = turned ? cy + v * cs - u * sn : cy + v;
                    const bool inside = sx >= 0 && sy >= 0 && sx < c.srcWidth && sy < c.srcHeight;
                    if (turned && !inside) {
                        sum += background;
                        continue;
                    }
                    const int px = std::clamp(static_cast<int>(std::floor(sx)), 0, c.srcWidth - 1);
                    const int py = std::clamp(static_cast<int>(std::floor(sy)), 0, c.srcHeight - 1);
                    sum += image[static_cast<size_t>(py) * c.srcWidth + px];
                }
            }
            luma[static_cast<size_t>(y) * w + x] = sum / (grid * grid);
        }
    }
    return luma;
}

// PSNR of the output's luma within c.dst against the reference.
double psnr(const Case& c, const std::vector<double>& reference, const uint8_t* out) {
    const int w = static_cast<int>(c.dst.width), h = static_cast<int>(c.dst.height);
    double squares = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(c.dst.y + y) * c.dstWidth + c.dst.x + x;
            const double e = out[at] - reference[static_cast<size_t>(y) * w + x];
            squares += e * e;
        }
    }
    const double mse = squares / (static_cast<double>(w) * h);
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

class ReductionFilter : public testing::Test {
protected:
    void TearDown() override {
        for (GLenum error : drainGlErrors()) {
            ADD_FAILURE() << "GL error left pending: " << vizcrop::platform::glErrorName(error);
        }
    }

    // The crop of `job` by `retriever`, checked to succeed.
    static std::vector<uint8_t> crop(ImageRetriever& retriever, const CropJob& job,
                                     std::vector<uint8_t> image, bool fromBuffer) {
        OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, false);
        LogCapture log;
        const bool turned = std::any_of(job.rects.begin(), job.rects.end(),
                                        [](const RectPair& r) { return r.angle != 0; });
        const int result = turned ? runTurnedCrop(retriever, job, image, fromBuffer, out)
                                  : runCrop(retriever, job, image, fromBuffer, out);
        EXPECT_EQ(result, 0) << log.dump();
        EXPECT_TRUE(out.canaryIntact());
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }
};

class ReductionTable : public ReductionFilter, public testing::WithParamInterface<Case> {};

TEST_P(ReductionTable, AveragesEachPixelsFootprint) {
    const Case& c = GetParam();
    const std::vector<uint8_t> image = zonePlate(c.srcWidth, c.srcHeight, c.src);
    const CropJob job{c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, kBackground,
                      {{c.src, c.dst, c.angle}}, !c.fromBuffer};
    const std::vector<double> reference = areaAverage(c, image);

    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    EXPECT_FALSE(retriever.reductionFilter());
    const double off = psnr(c, reference, crop(retriever, job, image, c.fromBuffer).data());
    retriever.setReductionFilter(true);
    EXPECT_TRUE(retriever.reductionFilter());
    const double on = psnr(c, reference, crop(retriever, job, image, c.fromBuffer).data());
    std::cout << "[ psnr ] " << c.name << ": " << on << " dB filtered, " << off
              << " dB bilinear, against the area average\n";
    EXPECT_GE(on, kMinPsnr) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Reductions, ReductionTable,
    testing::Values(
        // A face box of a 4000 x 3000 photo drawn into 480 x 640 (3.1x).
        Case{"zone_plate_face_box", 4000, 3000, 480, 640, {1250, 500, 1500, 2000},
             {0, 0, 480, 640}, 0, false},
        // A 4K camera frame's face to a 112 x 112 chip (17x), from a buffer.
        Case{"chip_4k", 3840, 2160, 112, 112, {960, 120, 1920, 1920}, {0, 0, 112, 112}, 0, true},
        // Smaller sources for the other forms: a width that is widened
        // (1000), a reduction far more across than down.
        Case{"zone_plate_buffer", 1000, 750, 128, 160, {200, 50, 600, 600}, {4, 8, 120, 150}, 0,
             true},
        Case{"uneven", 1000, 750, 96, 64, {0, 100, 1000, 300}, {0, 0, 96, 64}, 0, false},
        // Turned within the image, and reaching out of it (its footprint
        // there averages in the background).
        Case{"turned_inside", 1200, 900, 112, 112, {300, 150, 600, 600}, {0, 0, 112, 112}, 30,
             false},
        Case{"turned_inside_buffer", 1200, 900, 112, 112, {300, 150, 600, 600}, {0, 0, 112, 112},
             -47.5f, true},
        Case{"turned_reaching_out", 1000, 750, 96, 96, {600, 350, 500, 500}, {0, 0, 96, 96}, -20,
             true},
        Case{"turned_reaching_out_bytes", 1000, 750, 96, 96, {-100, -50, 480, 480},
             {0, 0, 96, 96}, 15, false}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// What the filter leaves alone: every crop of an object whose filter is off
// again, and with it on, rectangles reduced by 2x or less, byte for byte as an
// object that never turned it on draws them.
TEST_F(ReductionFilter, LeavesTheBytesOfAnObjectThatNeverHadIt) {
    struct Job {
        const char* name;
        CropJob job;
        bool fromBuffer;
        bool reducedMoreThanTwice;
    };
    const ROIDATA chip{0, 0, 64, 64};
    const std::vector<Job> jobs = {
        {"upright_3x", {600, 400, 96, 64, kBackground, {{{100, 50, 300, 200}, {0, 0, 96, 64}}}, true},
         false, true},
        {"turned_5x_buffer", {600, 400, 64, 64, kBackground, {{{150, 60, 320, 320}, chip, 21}}, false},
         true, true},
        {"turned_out_4x", {600, 400, 64, 64, kBackground, {{{400, 200, 256, 256}, chip, -35}}, true},
         false, true},
        {"upright_2x", {600, 400, 64, 64, kBackground, {{{100, 50, 128, 128}, chip}}, true}, false,
         false},
        {"turned_2x_buffer", {600, 400, 64, 64, kBackground, {{{100, 50, 128, 128}, chip, 33}}, false},
         true, false},
        {"enlarged", {600, 400, 96, 64, kBackground, {{{10, 20, 30, 20}, {0, 0, 96, 64}, 12}}, true},
         false, false},
    };
    ImageRetriever never, toggled;
    ASSERT_TRUE(never.createGPUEnvironment(false));
    ASSERT_TRUE(toggled.createGPUEnvironment(false));
    for (const Job& j : jobs) {
        const std::vector<uint8_t> image = makeTestImage(j.job.srcWidth, j.job.srcHeight);
        const std::vector<uint8_t> expected = crop(never, j.job, image, j.fromBuffer);
        toggled.setReductionFilter(true);
        const std::vector<uint8_t> on = crop(toggled, j.job, image, j.fromBuffer);
        toggled.setReductionFilter(false);
        EXPECT_EQ(crop(toggled, j.job, image, j.fromBuffer), expected) << j.name << ", off again";
        if (j.reducedMoreThanTwice) {
            EXPECT_NE(on, expected) << j.name << ": the filter changed nothing";
        } else {
            EXPECT_EQ(on, expected) << j.name << ", filter on";
        }
    }
}

// The taps of a pixel's footprint: at most kTapSpacing texels apart, centred on the
// pixel, along the turned sides of a turned quad; none for 2x or less, nor
// for quads without extent.
TEST(TapGrid, SpreadsTapsOverTheFootprint) {
    MeshCreator creator;
    const RESOLUTIONDATA src{1000, 800}, dst{100, 100};
    struct Row {
        const char* name;
        ROIDATA srcRoi, dstRoi;
        float angle;
        bool reduced;
        int across, down;
    };
    const Row rows[] = {
        {"2x", {0, 0, 200, 200}, {0, 0, 100, 100}, 0, false, 1, 1},
        {"3x_across", {0, 0, 300, 100}, {0, 0, 100, 100}, 0, true, 2, 1},
        {"10x", {0, 0, 1000, 500}, {0, 0, 100, 50}, 0, true, 7, 7},
        {"turned_10x", {0, 0, 1000, 500}, {0, 0, 100, 50}, 30, true, 7, 7},
        {"zero_sized", {0, 0, 0, 450}, {0, 0, 100, 50}, 0, false, 1, 1},
        {"huge", {0, 0, 1000, 800}, {0, 0, 2, 2}, 0, true, vizcrop::kMaxTaps, vizcrop::kMaxTaps},
    };
    for (const Row& row : rows) {
        MESHDATA* mesh = creator.createTurnedRectangleMesh(src, row.srcRoi, row.angle, dst, row.dstRoi);
        ASSERT_NE(mesh, nullptr);
        const vizcrop::TapGrid grid = vizcrop::tapGrid(*mesh, src, dst.width, dst.height);
        EXPECT_EQ(grid.reduced, row.reduced) << row.name;
        EXPECT_EQ(grid.across, row.across) << row.name;
        EXPECT_EQ(grid.down, row.down) << row.name;
        if (row.reduced && row.across < vizcrop::kMaxTaps) {
            // Every step in texels, at most kTapSpacing; the steps times the taps
            // are the pixel's footprint, a side of the turned rectangle.
            const double across = std::hypot(grid.stepAcross[0] * src.width, grid.stepAcross[1] * src.height);
            const double down = std::hypot(grid.stepDown[0] * src.width, grid.stepDown[1] * src.height);
            EXPECT_LE(across, vizcrop::kTapSpacing) << row.name;
            EXPECT_LE(down, vizcrop::kTapSpacing) << row.name;
            EXPECT_NEAR(across * grid.across, row.srcRoi.width / row.dstRoi.width, 1e-3) << row.name;
            EXPECT_NEAR(down * grid.down, row.srcRoi.height / row.dstRoi.height, 1e-3) << row.name;
            const double turn = std::atan2(-grid.stepAcross[1] * src.height, grid.stepAcross[0] * src.width);
            EXPECT_NEAR(turn * 180.0 / M_PI, row.angle, 1e-3) << row.name;
        }
        delete mesh;
    }
}

}  // namespace
