// A caller's RGBA 8888 graphic buffer as the source of the buffer form: its
// pixels are sampled as they are, each with its own colour, and come out
// as the same colours in YUV.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// Left half red, right half blue; BT.601 limited range: red is Y 82, V 239,
// U 90; blue Y 41, V 110, U 240 (the header's figures and their blue twin).
TEST(RgbaSource, SampledAsItsOwnColours) {
    constexpr int w = 64, h = 32;
    android::sp<android::GraphicBuffer> buffer = new android::GraphicBuffer(
        w, h, HAL_PIXEL_FORMAT_RGBA_8888, GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
    ASSERT_EQ(buffer->initCheck(), android::OK);
    void* address = nullptr;
    ASSERT_EQ(buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address), android::OK);
    const size_t stride = buffer->getStride();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* pixel = static_cast<uint8_t*>(address) + (y * stride + x) * 4;
            const uint8_t rgba[4] = {static_cast<uint8_t>(x < w / 2 ? 255 : 0), 0,
                                     static_cast<uint8_t>(x < w / 2 ? 0 : 255), 255};
            std::memcpy(pixel, rgba, 4);
        }
    }
    ASSERT_EQ(buffer->unlock(), android::OK);

    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    retriever.setViewport(w, h);
    RESOLUTIONDATA res{w, h};
    ROIDATA roi{0, 0, w, h};
    std::vector<uint8_t> out(w * h * 3 / 2, 0);
    ASSERT_EQ(retriever.doFaceCrop(res, &buffer, res, out.data(), -1, 1, &roi, &roi), 0);
    // Away from the seam (two pixels each side, where bilinear sampling and
    // the 2x2 chroma blocks mix the two), within 2 of the figures.
    const uint8_t* chroma = out.data() + w * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (std::abs(2 * x + 1 - w) <= 8) continue;
            const bool red = x < w / 2;
            EXPECT_NEAR(out[y * w + x], red ? 82 : 41, 2) << x << "," << y;
            const uint8_t* vu = chroma + (y / 2) * w + (x / 2) * 2;
            EXPECT_NEAR(vu[0], red ? 239 : 110, 2) << x << "," << y;
            EXPECT_NEAR(vu[1], red ? 90 : 240, 2) << x << "," << y;
        }
    }
}

}  // namespace
