// Which program draws which rectangle when a caller has replaced the exported
// fragment text: the caller's draws the upright rectangles, the engine's every
// turned one wherever it lies (and, with the reduction filter on, the
// reductions it averages); and the exported text itself, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"
#include "ErrorNames.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// What the face pass's fragment text has always been; callers that replace
// it start from this text.
const char kExportedFragmentText[] =
    "#extension GL_OES_EGL_image_external:require\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "   precision highp float;\n"
    "#else\n"
    "   precision mediump float;\n"
    "#endif\n"
    "\n"
    "uniform   samplerExternalOES g_sFaceTexture;\n"
    "varying   vec2               g_vFaceTexcoord;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(g_sFaceTexture, g_vFaceTexcoord.xy);\n"
    "}\n";

// A caller's text that paints every pixel it draws red.
const char kRedText[] =
    "#extension GL_OES_EGL_image_external:require\n"
    "precision mediump float;\n"
    "uniform   samplerExternalOES g_sFaceTexture;\n"
    "varying   vec2               g_vFaceTexcoord;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "}\n";

// Red 0xFFFF0000 as the converter gives it.
constexpr int kRedY = 82, kRedV = 239, kRedU = 90, kRedError = 3;

TEST(ExportedShaders, FragmentTextIsTheFacePassText) {
    EXPECT_STREQ(g_image_retrieve_f_shader, kExportedFragmentText);
}

struct Mode {
    const char* name;
    bool fromBuffer;
    bool filter;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class ReplacedFragmentText : public testing::TestWithParam<Mode> {
protected:
    void TearDown() override {
        for (GLenum error : drainGlErrors()) {
            ADD_FAILURE() << "GL error left pending: " << vizcrop::platform::glErrorName(error);
        }
    }
};

// Four rectangles side by side, each 32 x 32 at an even place: upright,
// turned within the image, turned reaching out of it, and upright reduced
// by 6x (the filter's). The caller's text draws the first, and the last
// while the filter is off; the engine's, the rest.
TEST_P(ReplacedFragmentText, DrawsNoTurnedRectangle) {
    const Mode& mode = GetParam();
    const CropJob job{200, 150, 160, 32, 0xFF2040C0u,
                      {
                          {{10, 10, 60, 60}, {0, 0, 32, 32}, 0},
                          {{60, 40, 64, 64}, {40, 0, 32, 32}, 20},
                          {{150, 0, 50, 60}, {80, 0, 32, 32}, 30},
                          {{0, 0, 200, 150}, {120, 0, 32, 32}, 0},
                      },
                      true};
    const bool red[4] = {true, false, false, !mode.filter};

    ImageRetriever engine;
    ASSERT_TRUE(engine.createGPUEnvironment(false));
    ImageRetriever caller;
    {
        const char* const own = g_image_retrieve_f_shader;
        g_image_retrieve_f_shader = kRedText;
        const bool built = caller.createGPUEnvironment(false);
        g_image_retrieve_f_shader = own;
        ASSERT_TRUE(built);
    }
    engine.setReductionFilter(mode.filter);
    caller.setReductionFilter(mode.filter);

    auto crop = [&](ImageRetriever& retriever) {
        std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight);
        OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, false);
        LogCapture log;
        EXPECT_EQ(runTurnedCrop(retriever, job, image, mode.fromBuffer, out), 0) << log.dump();
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    };
    const std::vector<uint8_t> expected = crop(engine);
    const std::vector<uint8_t> seen = crop(caller);

    const int w = job.dstWidth, h = job.dstHeight;
    auto rectOf = [&](int x) { return x % 40 < 32 ? x / 40 : -1; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y) * w + x;
            const int rect = rectOf(x);
            if (rect >= 0 && red[rect]) {
                EXPECT_NEAR(seen[at], kRedY, kRedError) << "rectangle " << rect << " at " << x;
            } else {
                ASSERT_EQ(seen[at], expected[at]) << "luma at " << x << ", " << y << " (rectangle "
                                                  << rect << ")";
            }
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            const size_t at = static_cast<size_t>(w) * h + static_cast<size_t>(y) * w + 2 * x;
            const int rect = rectOf(2 * x);
            if (rect >= 0 && red[rect]) {
                EXPECT_NEAR(seen[at], kRedV, kRedError) << "rectangle " << rect;
                EXPECT_NEAR(seen[at + 1], kRedU, kRedError) << "rectangle " << rect;
            } else {
                ASSERT_EQ(seen[at], expected[at]) << "V at " << 2 * x << ", " << y;
                ASSERT_EQ(seen[at + 1], expected[at + 1]) << "U at " << 2 * x << ", " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFragmentText,
                         testing::Values(Mode{"bytes", false, false}, Mode{"buffer", true, false},
                                         Mode{"bytes_filtered", false, true},
                                         Mode{"buffer_filtered", true, true}),
                         [](const testing::TestParamInfo<Mode>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
