// End-to-end crops on the real Mesa GL against the CPU reference, in both
// source forms, on the direct and the indirect readback path, with host
// strides equal to and wider than the width.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropFixture.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

// One way of running a case: which source form runCrop is given, whether the output buffer carries
// a file descriptor, and the stride alignment the host uses for the test's duration.
struct Mode {
    const char* name;
    bool bufferSource;
    bool withFd;
    uint32_t strideAlignment;
};

// The two modes without a descriptor can only take the indirect path. At alignment 128, only the
// 128 and 640 wide outputs below can still go direct.
const Mode kModes[] = {
    {"bytes", false, false, 32},
    {"bytes_direct", false, true, 32},
    {"buffer", true, false, 32},
    {"bytes_wide_stride", false, true, 128},
    {"buffer_direct_wide_stride", true, true, 128},
};

struct Case {
    const char* name;
    CropJob job;
};

// Rectangles are x, y, width, height, source first, then destination. Several end exactly on the
// image edge: {20, 31, 80, 30} in a 100x61 source reaches column 100 and row 61.
const Case kCases[] = {
    {"border_upscale_100_wide",
     {100, 60, 64, 64, 0xFF000000u, {{{60, 10, 40, 40}, {0, 0, 64, 64}}}, true}},
    {"odd_origin_97_wide",
     {97, 50, 96, 48, 0xFF2040C0u, {{{13, 7, 31, 29}, {5, 3, 40, 30}}}, true}},
    {"identity_no_flip",
     {64, 64, 64, 64, 0xFF000000u, {{{0, 0, 64, 64}, {0, 0, 64, 64}}}, true}},
    {"narrow_300_into_320",
     {256, 128, 300, 200, 0xFF808080u, {{{0, 0, 128, 128}, {100, 20, 150, 150}}}, true}},
    {"overlap_later_wins",
     {128, 96, 128, 96, 0xFFFFFFFFu,
      {{{0, 0, 64, 48}, {10, 10, 80, 60}}, {{64, 48, 64, 48}, {50, 40, 60, 50}}}, true}},
    {"right_edge_300_wide",
     {300, 200, 160, 120, 0xFF000000u, {{{200, 40, 100, 100}, {0, 0, 160, 120}}}, true}},
    {"odd_height_source_100x61_bottom_right",
     {100, 61, 64, 64, 0xFF000000u, {{{20, 31, 80, 30}, {0, 0, 64, 64}}}, true}},
    {"odd_height_source_128x61_bottom",
     {128, 61, 64, 64, 0xFF000000u, {{{0, 41, 128, 20}, {0, 0, 64, 64}}}, true}},
    {"odd_height_output_300x201",
     {256, 128, 300, 201, 0xFF806040u, {{{0, 0, 256, 128}, {0, 0, 300, 201}}}, true}},
    {"full_hd_four_faces",
     {1920, 1080, 640, 480, 0xFF000000u,
      {{{100, 100, 400, 400}, {0, 0, 320, 240}},
       {{1500, 50, 420, 500}, {320, 0, 320, 240}},
       {{0, 700, 300, 380}, {0, 240, 320, 240}},
       {{800, 400, 600, 600}, {330, 250, 300, 220}}},
      true}},
};

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the same
// namespace as the types they print.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

class CropAccuracy : public CropFixtureWithParam<std::tuple<Case, Mode>> {
protected:
    void SetUp() override {
        // Set before the base set-up so that whatever it allocates already follows this mode's
        // stride; TearDown undoes the two in reverse order.
        m_previousAlignment = android::host::setStrideAlignment(std::get<1>(GetParam()).strideAlignment);
        CropFixture::SetUp();
    }
    void TearDown() override {
        CropFixture::TearDown();
        android::host::setStrideAlignment(m_previousAlignment);
    }

    uint32_t m_previousAlignment = 32;
};

TEST_P(CropAccuracy, MatchesCpuReference) {
    const Case& c = std::get<0>(GetParam());
    const Mode& mode = std::get<1>(GetParam());
    CropJob job = c.job;
    // The mode decides this, not the case. The same job goes to runCrop and to referenceCrop, so
    // both work from one setting.
    job.widenedSource = !mode.bufferSource;

    const std::vector<uint8_t> source = makeTestImage(job.srcWidth, job.srcHeight);
    // With an odd height this holds no whole last chroma row: 300x201 gives 90450 bytes, while 101
    // full chroma rows would need 90600. The canary check below catches a write of those extra
    // 150.
    const size_t outSize = static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2;
    OutputBuffer out(outSize, mode.withFd);
    LogCapture log;
    // The crop gets a copy, so the original can show whether the source was modified and still
    // feed the reference.
    std::vector<uint8_t> sourceCopy = source;
    const int result = runCrop(m_retriever, job, sourceCopy, mode.bufferSource, out);
    ASSERT_EQ(result, 0) << log.dump();
    EXPECT_TRUE(out.canaryIntact()) << "bytes after the output buffer were written";
    EXPECT_EQ(sourceCopy, source) << "the caller's source was changed";

    // The direct path is taken exactly when it can be: a file descriptor, a
    // render target whose stride is the output width, and a converter that
    // writes YCrCb rows at that width too (it pads them as the allocator
    // pads YCrCb buffers, which VIZCROP_HOST_STRIDE_ALIGN_YCRCB may set apart).
    auto aligned = [](int width, uint32_t alignment) {
        // Rounds up to a multiple of the alignment: 160 at 128 gives 256, 640 stays 640.
        const int a = static_cast<int>(alignment);
        return (width + a - 1) / a * a;
    };
    const uint32_t ycrcb = android::host::strideAlignmentFor(HAL_PIXEL_FORMAT_YCrCb_420_SP);
    // An odd height also rules the direct path out, as the converter writes whole chroma rows. A
    // 300 wide output fails at the first width test, since 300 % 32 is 12.
    const bool direct = mode.withFd && job.dstWidth % 32 == 0 && job.dstHeight % 2 == 0 &&
                        aligned(widen32(job.dstWidth), mode.strideAlignment) == job.dstWidth &&
                        aligned(job.dstWidth, ycrcb) == job.dstWidth;
    // Compared as equality, so an unexpected direct run fails just like a needless fallback.
    EXPECT_EQ(log.count("[RGBA2YUV] Create graphic buffer for use") == 0, direct) << log.dump();

    const ReferenceImage expected = referenceCrop(job, source.data());
    const Difference d = compareNV21(expected, out.data(), job.dstWidth, job.dstHeight);
    std::cout << "[ accuracy ] " << c.name << "/" << mode.name << ": " << d.describe() << "\n";
    EXPECT_TRUE(withinTolerance(d));
    EXPECT_TRUE(withinMeanTolerance(d));
}

// Crosses ten cases with five modes, giving 50 tests.
INSTANTIATE_TEST_SUITE_P(
    Crops, CropAccuracy, testing::Combine(testing::ValuesIn(kCases), testing::ValuesIn(kModes)),
    [](const testing::TestParamInfo<std::tuple<Case, Mode>>& param) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique results,
        // which limits the names in both tables.
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
