// The host buffers' GPU copies kept from image to image: a frame that has not
// changed is uploaded once, the kept textures are never confused with another
// context's objects, and conversions split into stripes give the bytes a
// whole-frame conversion gives.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "PlatformBridge.h"
#include "CropSupport.h"
#include "TestSupport.h"
#include "omx_c2d_conv.h"
#include <vizcrop_host/HostPlatform.h>

using android::GraphicBuffer;
using android::sp;

namespace {

constexpr uint32_t kUsage = GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN;

// Pixels of an image as a framebuffer of the test's own reads them.
std::vector<uint8_t> readImage(EGLImageKHR image, int w, int h) {
    return testing_support::ImageFramebuffer(image).read(w, h);
}

// Writes a frame of varied bytes (padding included) through a write lock.
void writeFrame(const sp<GraphicBuffer>& buffer, int seed) {
    void* address = nullptr;
    ASSERT_EQ(buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address), android::OK);
    auto* bytes = static_cast<uint8_t*>(address);
    for (uint32_t i = 0; i < buffer->byteSize(); ++i) {
        bytes[i] =
            static_cast<uint8_t>((i * 7 + (i / buffer->getStride()) * 13 + seed * 29) & 0xFF);
    }
    buffer->unlock();
}

// The frame of a YCrCb buffer through libyuv in one piece.
std::vector<uint8_t> wholeFrameRgba(const sp<GraphicBuffer>& buffer) {
    const int w = static_cast<int>(buffer->getWidth()), h = static_cast<int>(buffer->getHeight());
    const int stride = static_cast<int>(buffer->getStride());
    const uint8_t* memory = vizcrop::platform::bufferAddress(buffer);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    libyuv::NV21ToABGR(memory, stride, memory + static_cast<size_t>(stride) * h, stride,
                       rgba.data(), w * 4, w, h);
    return rgba;
}

// Index of the first pixel that differs, or -1.
long firstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& seen) {
    if (expected.size() != seen.size()) return 0;
    auto at = std::mismatch(expected.begin(), expected.end(), seen.begin());
    return at.first == expected.end() ? -1 : (at.first - expected.begin()) / 4;
}

class GpuCopies : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gl.ok()); }
    void TearDown() override { EXPECT_TRUE(testing_support::noGlErrorsPending()); }

    // One image made and destroyed in the current context, to let the stand-in
    // tidy up what it left for this context.
    void touchContext() {
        sp<GraphicBuffer> small = new GraphicBuffer(4, 4, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
        vizcrop::platform::destroyImage(vizcrop::platform::createImage(small));
    }

    testing_support::GlContext m_gl;
};

TEST_F(GpuCopies, UnchangedFrameIsUploadedOnceForManyImages) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(96, 66, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    writeFrame(buffer, 1);
    const std::vector<uint8_t> first = wholeFrameRgba(buffer);
    android::host::resetStats();

    for (int crop = 0; crop < 4; ++crop) {
        EGLImageKHR image = vizcrop::platform::createImage(buffer);
        ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        EXPECT_EQ(firstDifference(first, readImage(image, 96, 66)), -1) << "image " << crop;
        vizcrop::platform::destroyImage(image);
    }
    EXPECT_EQ(android::host::stats().uploads, 1u);
    EXPECT_EQ(android::host::stats().skippedUploads, 3u);

    // A write through a lock reaches the live image at once and every image
    // made after it.
    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    writeFrame(buffer, 2);
    const std::vector<uint8_t> second = wholeFrameRgba(buffer);
    ASSERT_NE(first, second);
    EXPECT_EQ(firstDifference(second, readImage(image, 96, 66)), -1) << "live image after unlock";
    vizcrop::platform::destroyImage(image);
    image = vizcrop::platform::createImage(buffer);
    EXPECT_EQ(firstDifference(second, readImage(image, 96, 66)), -1) << "image made after unlock";
    EXPECT_EQ(android::host::stats().uploads, 2u);
    vizcrop::platform::destroyImage(image);
}

TEST_F(GpuCopies, RgbaImageMadeAgainShowsMemoryNotEarlierRendering) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(16, 4, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    uint8_t* memory = vizcrop::platform::bufferAddress(buffer);
    for (uint32_t i = 0; i < buffer->byteSize(); i += 4) {
        memory[i] = 255, memory[i + 1] = 0, memory[i + 2] = 0, memory[i + 3] = 255;
    }
    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    testing_support::ImageFramebuffer(image).clear(0.0f, 1.0f, 0.0f, 1.0f);
    vizcrop::platform::destroyImage(image);

    // The GPU may have written an RGBA buffer's copy, so a new image is filled
    // from memory again.
    image = vizcrop::platform::createImage(buffer);
    const std::vector<uint8_t> seen = readImage(image, 16, 4);
    EXPECT_EQ(seen[0], 255);
    EXPECT_EQ(seen[1], 0);
    vizcrop::platform::destroyImage(image);
}

TEST_F(GpuCopies, KeptTextureWhoseNameWasTakenOverIsLeftAlone) {
    // The stand-in keeps the texture an image was made from under its name.
    // A context destroyed and another made (which may get the same handle and
    // hands out the same names) looks to it like this: every name in the
    // current context deleted and then used again, for the test's own
    // textures.
    const uint64_t keptBefore = android::host::stats().keptTextures;
    sp<GraphicBuffer> buffer = new GraphicBuffer(96, 66, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    writeFrame(buffer, 3);
    vizcrop::platform::destroyImage(vizcrop::platform::createImage(buffer));

    constexpr GLuint kNames = 256;
    const uint8_t marker[2 * 2 * 4] = {10, 20, 30, 255, 10, 20, 30, 255,
                                       10, 20, 30, 255, 10, 20, 30, 255};
    for (GLuint name = 1; name <= kNames; ++name) glDeleteTextures(1, &name);
    for (GLuint name = 1; name <= kNames; ++name) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, marker);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(testing_support::noGlErrorsPending());

    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(firstDifference(wholeFrameRgba(buffer), readImage(image, 96, 66)), -1);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    int written = 0;
    for (GLuint name = 1; name <= kNames; ++name) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        uint8_t pixel[4] = {};
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (!std::equal(pixel, pixel + 4, marker) && written++ == 0) {
            ADD_FAILURE() << "the test's texture " << name << " was written";
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    for (GLuint name = 1; name <= kNames; ++name) glDeleteTextures(1, &name);
    EXPECT_EQ(written, 0);

    vizcrop::platform::destroyImage(image);
    buffer.clear();
    EXPECT_EQ(android::host::stats().keptTextures, keptBefore)
        << "a kept texture was lost track of";
}

TEST_F(GpuCopies, BufferDestroyedElsewhereFreesItsTextureWhenItsContextReturns) {
    const uint64_t keptBefore = android::host::stats().keptTextures;
    sp<GraphicBuffer> buffer = new GraphicBuffer(32, 8, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    vizcrop::platform::destroyImage(vizcrop::platform::createImage(buffer));
    EXPECT_EQ(android::host::stats().keptTextures, keptBefore + 1);
    {
        testing_support::GlContext other;
        ASSERT_TRUE(other.ok());
        buffer.clear();
        touchContext();
        EXPECT_EQ(android::host::stats().keptTextures, keptBefore + 1)
            << "the texture belongs to a context that is not current";
    }
    m_gl.makeCurrent();
    touchContext();
    EXPECT_EQ(android::host::stats().keptTextures, keptBefore);
}

TEST_F(GpuCopies, StripedConversionsMatchWholeFrames) {
    // Large enough to be split (a stripe is at least a quarter megapixel);
    // odd sizes and a padded stride.
    const int w = 1281, h = 721;
    // The converter places its rows by the allocator's YCrCb rule, as a
    // device's does: both at 32 pixels here.
    testing_support::HostStrideAlignment alignment(32);
    sp<GraphicBuffer> yuv = new GraphicBuffer(w, h, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    sp<GraphicBuffer> yuvOut = new GraphicBuffer(w, h, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    writeFrame(yuv, 4);
    EGLImageKHR image = vizcrop::platform::createImage(yuv);
    const std::vector<uint8_t> rgba = readImage(image, w, h);
    EXPECT_EQ(firstDifference(wholeFrameRgba(yuv), rgba), -1) << "upload";
    vizcrop::platform::destroyImage(image);

    uint8_t* out = vizcrop::platform::bufferAddress(yuvOut);
    testing_support::GuardedMemory source(rgba.size(), true);
    std::copy(rgba.begin(), rgba.end(), source.data());
    testing::internal::CaptureStdout();
    bool converted = false;
    {
        omx_c2d_conv c2d;
        converted =
            c2d.init() &&
            c2d.open(h, w, android::COLORFORMAT_RGBA8888, android::COLORFORMAT_YCRCB420SP) &&
            c2d.convert(source.fd(), source.data(), source.data(),
                        vizcrop::platform::bufferFd(yuvOut), out, out);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(converted);

    // The converter's own pitch: the width by the allocator's rule, which is
    // the buffer's stride here.
    const int pitch = static_cast<int>(yuvOut->getStride());
    std::vector<uint8_t> expected(yuvOut->byteSize());
    std::memcpy(expected.data(), out, expected.size());  // padding as the converter left it
    libyuv::ABGRToNV21(rgba.data(), w * 4, expected.data(), pitch,
                       expected.data() + static_cast<size_t>(pitch) * h, pitch, w, h);
    auto at = std::mismatch(expected.begin(), expected.end(), out);
    EXPECT_TRUE(at.first == expected.end())
        << "conversion differs at byte " << (at.first - expected.begin()) << " (row "
        << (at.first - expected.begin()) / pitch << ")";
}

TEST(Stripes, CoverEveryRowOnceInAlignedRanges) {
    struct Case {
        int rows, multiple, minRows;
    };
    for (const Case& c : {Case{1, 2, 64}, Case{7, 2, 64}, Case{1080, 2, 64}, Case{1081, 2, 64},
                          Case{301, 2, 1}, Case{5000, 1, 1}, Case{129, 4, 16}}) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " rows, multiple " << c.multiple << ", min " << c.minRows);
        std::mutex lock;
        std::vector<std::pair<int, int>> ranges;
        android::host::forEachStripe(c.rows, c.multiple, c.minRows, [&](int first, int end) {
            std::lock_guard<std::mutex> hold(lock);
            ranges.emplace_back(first, end);
        });
        std::sort(ranges.begin(), ranges.end());
        int next = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, next) << "rows skipped or done twice";
            EXPECT_EQ(ranges[i].first % c.multiple, 0);
            if (i + 1 < ranges.size()) {
                EXPECT_GE(ranges[i].second - ranges[i].first, c.minRows);
            }
            next = ranges[i].second;
        }
        EXPECT_EQ(next, c.rows);
    }
}

TEST(Stripes, CallersOnSeveralThreadsAllFinish) {
    constexpr int kRows = 4096, kJobs = 200;
    auto run = [] {
        long total = 0;
        for (int job = 0; job < kJobs; ++job) {
            std::atomic<long> rows{0};
            android::host::forEachStripe(kRows, 2, 16,
                                         [&](int first, int end) { rows += end - first; });
            total += rows;
        }
        return total;
    };
    long a = 0, b = 0;
    std::thread other([&] { a = run(); });
    b = run();
    other.join();
    EXPECT_EQ(a, long{kRows} * kJobs);
    EXPECT_EQ(b, long{kRows} * kJobs);
}

}  // namespace
