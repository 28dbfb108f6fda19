// A crop that shrinks a rectangle many times over averages what it covers,
// so fine detail comes out as the grey it averages to, not as the false
// rings four nearest texels make of it.
#include <gtest/gtest.h>

#include <cmath>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr int kWidth = 1200, kHeight = 896, kFactor = 8;

// A zone plate: rings whose frequency grows from the centre out to about
// half the sampling rate at the corners.
Picture zonePlate() {
    Picture picture{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
            const double r2 = (dx * dx + dy * dy) / (kWidth * kWidth / 4.0 + kHeight * kHeight / 4.0);
            const auto v = static_cast<uint8_t>(std::lround(127.5 + 100 * std::cos(M_PI * 700 * r2)));
            picture.rgb.insert(picture.rgb.end(), {v, v, v});
        }
    }
    return picture;
}

// Red's PSNR of `out` against each kFactor x kFactor block of `in` averaged.
double psnrAgainstBlockAverage(const Picture& in, const Picture& out) {
    double squares = 0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            double sum = 0;
            for (int v = 0; v < kFactor; ++v) {
                for (int u = 0; u < kFactor; ++u) sum += in.at(x * kFactor + u, y * kFactor + v).r;
            }
            const double error = out.at(x, y).r - sum / (kFactor * kFactor);
            squares += error * error;
        }
    }
    const double mse = squares / (out.width * out.height);
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST(SharpReductions, AShrunkZonePlateIsItsAverage) {
    TempFolder folder;
    const Picture plate = zonePlate();
    writePng(folder.file("plate.png"), plate);
    const std::string out = std::to_string(kWidth / kFactor) + "x" + std::to_string(kHeight / kFactor);
    const std::string rect = "0,0," + std::to_string(kWidth) + "," + std::to_string(kHeight) +
                             ":0,0," + std::to_string(kWidth / kFactor) + "," +
                             std::to_string(kHeight / kFactor);
    const ToolRun run = runTool(
        {"crop", "--in", "plate.png", "--out", "small.png", "--out-size", out, "--rect", rect},
        folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture small;
    ASSERT_TRUE(readPng(folder.file("small.png"), &small));
    // Bilinear sampling alone scores about 15 dB here.
    EXPECT_GE(psnrAgainstBlockAverage(plate, small), 30.0);
}

}  // namespace
