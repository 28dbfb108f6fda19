// doTurnedFaceCrop on the real Mesa GL: a table of angles and rectangle
// shapes against the CPU reference in both source forms and on the direct
// path, angle 0 byte for byte against doFaceCrop, several angles in one call,
// and the turned program across a reset. Its result codes are in the table
// of both calls (pipeline_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropFixture.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// A source whose width is not a multiple of 32 (the byte form widens it, so
// the image ends before s = 1), and a background no part of it has.
constexpr int kSrcWidth = 200, kSrcHeight = 150, kDstWidth = 96, kDstHeight = 64;
constexpr uint32_t kBackground = 0xFF2040C0u;

struct Shape {
    const char* name;
    ROIDATA src, dst;
};

const Shape kShapes[] = {
    // Inside the image at every angle of the table.
    {"square", {60, 40, 64, 64}, {8, 4, 56, 56}},
    {"wide", {30, 50, 120, 48}, {0, 8, 96, 40}},
    // In the top-right corner: upright it touches two edges, turned it
    // leaves the image and the background shows.
    {"image_edge", {150, 0, 50, 60}, {20, 2, 50, 60}},
    // Small, at fractions of a pixel, scaled up.
    {"inside", {83.5f, 61.25f, 30, 22}, {40.5f, 10, 45, 33}},
};

const float kAngles[] = {0, 90, -90, 180, 12.5f, 45};

struct Mode {
    const char* name;
    bool fromBuffer;
    bool withFd;
};

const Mode kModes[] = {
    {"bytes", false, false},
    {"bytes_direct", false, true},
    {"buffer", true, false},
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.name;
}
void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

std::string angleName(float angle) {
    std::string name = std::to_string(angle);
    name.erase(name.find_last_not_of('0') + 1);
    if (name.back() == '.') name.pop_back();
    for (char& ch : name) {
        if (ch == '-') ch = 'm';
        if (ch == '.') ch = '_';
    }
    return name;
}

CropJob jobOf(const std::vector<RectPair>& rects, bool fromBuffer) {
    return CropJob{kSrcWidth, kSrcHeight, kDstWidth, kDstHeight, kBackground, rects, !fromBuffer};
}

// The tolerance is the upright crops': rounding to 8 bits at the same steps.
class TurnedCrop : public CropFixture {
protected:
    // Crops `job` with its angles and checks the output against the
    // reference; the output bytes go to `bytes`.
    void cropAndCompare(const CropJob& job, const Mode& mode, const std::string& what,
                        std::vector<uint8_t>* bytes = nullptr) {
        const std::vector<uint8_t> source = makeTestImage(job.srcWidth, job.srcHeight);
        std::vector<uint8_t> image = source;
        OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, mode.withFd);
        LogCapture log;
        ASSERT_EQ(runTurnedCrop(m_retriever, job, image, mode.fromBuffer, out), 0) << log.dump();
        EXPECT_TRUE(out.canaryIntact()) << what << ": bytes after the output buffer were written";
        EXPECT_EQ(image, source) << what << ": the caller's source was changed";
        EXPECT_EQ(log.count("[doTurnedFaceCrop] success"), 1) << log.dump();
        const Difference d = compareNV21(referenceCrop(job, source.data()), out.data(),
                                         job.dstWidth, job.dstHeight);
        std::cout << "[ accuracy ] " << what << ": " << d.describe() << "\n";
        EXPECT_TRUE(withinTolerance(d)) << what;
        EXPECT_TRUE(withinMeanTolerance(d)) << what;
        if (bytes) bytes->assign(out.data(), out.data() + out.size());
    }

    // doFaceCrop's output for the same job.
    std::vector<uint8_t> upright(const CropJob& job, const Mode& mode) {
        std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight);
        OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, mode.withFd);
        EXPECT_EQ(runCrop(m_retriever, job, image, mode.fromBuffer, out), 0);
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }
};

class TurnedTable : public TurnedCrop,
                    public testing::WithParamInterface<std::tuple<Shape, float, Mode>> {};

TEST_P(TurnedTable, MatchesCpuReference) {
    const Shape& shape = std::get<0>(GetParam());
    const float angle = std::get<1>(GetParam());
    const Mode& mode = std::get<2>(GetParam());
    const CropJob job = jobOf({{shape.src, shape.dst, angle}}, mode.fromBuffer);
    const std::string what =
        std::string(shape.name) + " at " + angleName(angle) + " degrees, " + mode.name;
    std::vector<uint8_t> turned;
    cropAndCompare(job, mode, what, &turned);
    if (angle == 0) {
        EXPECT_TRUE(turned == upright(job, mode)) << what << ": not doFaceCrop's bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Angles, TurnedTable,
    testing::Combine(testing::ValuesIn(kShapes), testing::ValuesIn(kAngles), testing::ValuesIn(kModes)),
    [](const testing::TestParamInfo<std::tuple<Shape, float, Mode>>& param) {
        return std::string(std::get<0>(param.param).name) + "_" +
               angleName(std::get<1>(param.param)) + "_" + std::get<2>(param.param).name;
    });

// Upright rectangles reaching outside the image repeat its edge, as in
// doFaceCrop, however the angles say "upright": none given, 0, or whole turns.
TEST_F(TurnedCrop, WholeTurnsAndNoAnglesGiveDoFaceCropsBytes) {
    const ROIDATA src[] = {{-20, 100, 80, 70}, {170, -10, 40, 40}};
    const ROIDATA dst[] = {{0, 0, 48, 64}, {48, 0, 48, 64}};
    const CropJob job = jobOf({{src[0], dst[0]}, {src[1], dst[1]}}, false);
    for (const Mode& mode : kModes) {
        const std::vector<uint8_t> expected = upright(job, mode);
        struct Angles {
            const char* what;
            std::vector<float> values;
        };
        for (const Angles& angles : {Angles{"no angles", {}}, Angles{"0 and -0", {0.0f, -0.0f}},
                                     Angles{"360 and -720", {360.0f, -720.0f}}}) {
            std::vector<uint8_t> image = makeTestImage(kSrcWidth, kSrcHeight);
            OutputBuffer out(expected.size(), mode.withFd);
            const RESOLUTIONDATA srcRes{kSrcWidth, kSrcHeight}, dstRes{kDstWidth, kDstHeight};
            const float* values = angles.values.empty() ? nullptr : angles.values.data();
            int result;
            if (mode.fromBuffer) {
                android::sp<android::GraphicBuffer> buffer =
                    makeCallerBuffer(image, kSrcWidth, kSrcHeight);
                result = m_retriever.doTurnedFaceCrop(srcRes, &buffer, dstRes, out.data(), out.fd(),
                                                      2, src, values, dst);
            } else {
                result = m_retriever.doTurnedFaceCrop(srcRes, image.data(), dstRes, out.data(),
                                                      out.fd(), 2, src, values, dst);
            }
            ASSERT_EQ(result, 0) << angles.what << ", " << mode.name;
            EXPECT_TRUE(std::vector<uint8_t>(out.data(), out.data() + out.size()) == expected)
                << angles.what << ", " << mode.name << ": not doFaceCrop's bytes";
        }
    }
}

// Turned and upright rectangles in one call, overlapping: each is drawn by its
// own program in array order, an upright one after a turned one repeating the
// image's edge again and a turned one after it showing the background; one
// whose angle is not finite leaves what is under it.
TEST_F(TurnedCrop, SeveralAnglesInOneCallLaterOverEarlier) {
    const CropJob job = jobOf({{{0, 0, 80, 60}, {0, 0, 64, 48}, 30},
                               {{-10, 100, 60, 60}, {40, 20, 48, 40}, 0},
                               {{140, 100, 80, 60}, {20, 30, 60, 30}, -90},
                               {{100, 20, 50, 50}, {70, 0, 26, 26}, 360},
                               {{20, 20, 50, 50}, {10, 10, 60, 40}, NAN}},
                              false);
    for (const Mode& mode : kModes) {
        CropJob modeJob = job;
        modeJob.widenedSource = !mode.fromBuffer;
        cropAndCompare(modeJob, mode, std::string("five rectangles, ") + mode.name);
    }
}

// A nearly upright rectangle over the last pixel of an image two pixels wide
// and of an odd height, scaled up: its samples keep half a texel inside the
// image, so neither the widened copy's columns nor the last chroma row past
// the image's bytes are blended in.
TEST_F(TurnedCrop, SamplesKeepInsideAnOddHeightsLastPixel) {
    for (const Mode& mode : kModes) {
        const CropJob job{2, 81, 4, 4, kBackground, {{{1, 80, 1, 1}, {0, 0, 4, 4}, 0.001f}},
                          !mode.fromBuffer};
        cropAndCompare(job, mode, std::string("last pixel of 2x81, ") + mode.name);
    }
}

// A picture at the top left of a larger buffer, as a decoder pads it: turned
// rectangles show the background past the picture and never blend in the
// padding at its edge, as with a buffer of exactly the picture.
TEST_F(TurnedCrop, PaddedBuffersShowOnlyThePicture) {
    const int w = 100, h = 60, paddedW = 128, paddedH = 64;
    const CropJob job{w, h, kDstWidth, kDstHeight, kBackground,
                      {{{60, 20, 40, 40}, {0, 0, 48, 48}, 12.5f},
                       {{70, 30, 30, 30}, {48, 0, 48, 48}, 90},
                       {{0, 0, 100, 60}, {0, 48, 96, 16}, 180}},
                      false};
    const std::vector<uint8_t> picture = makeTestImage(w, h);
    android::sp<android::GraphicBuffer> buffer = makePaddedCallerBuffer(picture, w, h, paddedW, paddedH);

    RectArrays rects(job);
    OutputBuffer out(static_cast<size_t>(kDstWidth) * kDstHeight * 3 / 2, false);
    m_retriever.setViewport(kDstWidth, kDstHeight);
    m_retriever.setBackgroundColor(static_cast<int>(kBackground));
    ASSERT_EQ(m_retriever.doTurnedFaceCrop({w, h}, &buffer, {kDstWidth, kDstHeight}, out.data(), -1,
                                           rects.count(), rects.src.data(), rects.angles.data(),
                                           rects.dst.data()),
              0);
    const Difference d = compareNV21(referenceCrop(job, picture.data()), out.data(), kDstWidth, kDstHeight);
    std::cout << "[ accuracy ] 100x60 in 128x64: " << d.describe() << "\n";
    EXPECT_TRUE(withinTolerance(d));
}

// The turned program belongs to the context: a reset releases it with the
// context and the next turned crop builds it again in the new one.
TEST_F(TurnedCrop, ResetBuildsTheTurnedProgramAgain) {
    const CropJob job = jobOf({{kShapes[2].src, kShapes[2].dst, 45}}, false);
    cropAndCompare(job, kModes[0], "before the reset");
    ASSERT_TRUE(m_retriever.createGPUEnvironment(true));
    cropAndCompare(job, kModes[0], "after the reset");
}

}  // namespace
