// Without --min-face a photo is searched on a copy scaled for the smallest
// face looked for, a sixteenth of its shorter side: in photos big and small,
// wide and tall, a face of about that size is still found (a default of an
// eighth misses each of them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// Her face, as dlib finds it in the photo itself.
constexpr double kFaceX = 179 + 44, kFaceY = 83 + 44, kFaceSide = 88;

struct Case {
    const char* name;
    int width, height;  // of the photo
    int zoom;           // of her photo, pasted at the photo's centre
};

class DetectionScale : public testing::TestWithParam<Case> {};

TEST_P(DetectionScale, FindsFacesDownToTheDefaultSmallest) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    Picture photo;
    struct stat info;
    if (stat(kAstronaut, &info) != 0 || !readPng(kAstronaut, &photo)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    const Case& c = GetParam();
    Picture big{c.width, c.height,
                std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height * 3, 128)};
    const int left = (c.width - photo.width * c.zoom) / 2, top = (c.height - photo.height * c.zoom) / 2;
    for (int y = 0; y < photo.height * c.zoom; ++y) {
        for (int x = 0; x < photo.width * c.zoom; ++x) {
            const uint8_t* from = &photo.rgb[((y / c.zoom) * photo.width + x / c.zoom) * 3];
            std::copy(from, from + 3, &big.rgb[((top + y) * c.width + left + x) * 3]);
        }
    }
    TempFolder folder;
    writeJpeg(folder.file("big.jpg"), big, 90);
    const ToolRun run = runTool({"crop", "--in", "big.jpg", "--faces", "--face-margin", "0",
                                 "--out", "face.png", "--out-size", "64x64", "--print-rects"},
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << "her face of " << kFaceSide * c.zoom << " pixels was missed\n"
                               << run.err;
    std::istringstream lines(run.out);
    std::string line;
    bool hers = false;
    while (std::getline(lines, line)) {
        int frame;
        double x, y, width, height;
        if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf", &frame, &x, &y, &width, &height) != 5)
            continue;
        const double cx = x + width / 2, cy = y + height / 2;
        const double fx = left + kFaceX * c.zoom, fy = top + kFaceY * c.zoom;
        const double near = kFaceSide * c.zoom / 4;
        hers = hers || (std::abs(cx - fx) < near && std::abs(cy - fy) < near);
    }
    // (dlib may find a face on her suit too, at some scales: a matter of
    // its threshold, not of the scale searched.)
    EXPECT_TRUE(hers) << "none of the faces found is hers, at (" << left + kFaceX * c.zoom << ","
                      << top + kFaceY * c.zoom << "):\n"
                      << run.out;
}

// Her face is 88 pixels at zoom 1: 176 (1/17 of the shorter side) in the
// 4000 x 3000 photos, 88 (1/18) in the 2400 x 1600 one.
INSTANTIATE_TEST_SUITE_P(Table, DetectionScale,
                         testing::Values(Case{"wide_4000x3000", 4000, 3000, 2},
                                         Case{"tall_3000x4000", 3000, 4000, 2},
                                         Case{"small_2400x1600", 2400, 1600, 1}),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
