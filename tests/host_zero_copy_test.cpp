// The host stand-ins' two paths to the GPU: where the driver takes memory
// objects, buffers are used where they are (no upload of RGBA memory, YCrCb
// converted straight into the texture, no read-back of the render target);
// elsewhere, and when the setting turns it off, they are copied. Both paths
// give the same bytes, and a buffer whose stride is not the driver's row
// pitch is copied even where zero copy is on.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CropSupport.h"
#include "PlatformBridge.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>
#include <vizcrop_host/MemoryObject.h>

using android::GraphicBuffer;
using android::sp;
using namespace testing_support;

namespace {

constexpr uint32_t kUsage = GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN;

// Whether the driver of a fresh context takes memory objects.
bool driverTakesMemory() {
    GlContext gl;
    return gl.ok() && android::host::memoryRowPitch(64) != 0;
}

struct CropRun {
    int result;
    std::vector<uint8_t> output;
    android::host::Stats stats;
};

// One crop on a fresh engine object with zero copy allowed or not, twice (the
// second call reuses the object's buffers, as a stream does).
CropRun crop(bool zeroCopy, bool fromBuffer, bool withFd) {
    const bool previous = android::host::setZeroCopyAllowed(zeroCopy);
    CropJob job{200, 120, 160, 96, 0xFF204060,
                {{{10, 8, 120, 90}, {0, 0, 96, 72}}, {{90, 30, 100, 80}, {64, 40, 96, 56}}},
                !fromBuffer};
    std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight, 3);
    OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, withFd);
    CropRun run{};
    {
        ImageRetriever retriever;
        EXPECT_TRUE(retriever.createGPUEnvironment(false));
        run.result = runCrop(retriever, job, image, fromBuffer, out);
        android::host::resetStats();
        if (run.result == 0) run.result = runCrop(retriever, job, image, fromBuffer, out);
        run.stats = android::host::stats();
    }
    run.output.assign(out.data(), out.data() + out.size());
    android::host::setZeroCopyAllowed(previous);
    return run;
}

TEST(ZeroCopy, BothPathsGiveTheSameBytesAndTheFastOneSkipsTheCopies) {
    const bool fast = driverTakesMemory();
    const struct {
        const char* name;
        bool fromBuffer, withFd;
    } modes[] = {{"bytes", false, false}, {"caller buffer", true, false}, {"direct", false, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const CropRun copied = crop(false, mode.fromBuffer, mode.withFd);
        const CropRun shared = crop(true, mode.fromBuffer, mode.withFd);
        ASSERT_EQ(copied.result, 0);
        ASSERT_EQ(shared.result, 0);
        EXPECT_TRUE(copied.output == shared.output)
            << "the zero-copy path gave other bytes than the copying path";

        // The copying path reads the render target back; the shared one waits
        // for the drawing and finds the pixels in the memory.
        EXPECT_EQ(copied.stats.homesOverMemory, 0u);
        EXPECT_GT(copied.stats.readBackBytes, 0u);
        if (fast) {
            // The caller's buffer is gone by now (runCrop lets go of it).
            EXPECT_GE(shared.stats.homesOverMemory, mode.fromBuffer ? 1u : 2u)
                << "the source and the render target were not over memory";
            EXPECT_GT(shared.stats.readBacks, 0u);
            EXPECT_EQ(shared.stats.readBackBytes, 0u) << "the render target was copied";
        } else {
            EXPECT_EQ(shared.stats.homesOverMemory, 0u) << "memory objects on a driver without them";
            EXPECT_GT(shared.stats.readBackBytes, 0u);
        }
    }
}

// An RGBA buffer whose stride is the driver's pitch for its width is the
// texture itself: CPU writes through a lock are seen with no upload, GPU
// writes are in the memory once the next lock returns. One whose stride is
// not is copied, and still right. Which widths agree is the driver's (its
// rows are a cache line apart: 16 pixels on x86-64, so 56 agrees with a
// 64-pixel stride there and 40 does not); a width that is a multiple of 64
// agrees wherever zero copy is offered.
TEST(ZeroCopy, RgbaBuffersAreSharedOnlyWhereTheRowsAgree) {
    GlContext gl;
    ASSERT_TRUE(gl.ok());
    const bool fast = android::host::zeroCopyAllowed() && android::host::memoryRowPitch(64) != 0;
    for (const int width : {64, 56, 40}) {
        SCOPED_TRACE(testing::Message() << width << " pixels wide");
        const int w = width, h = 6;
        sp<GraphicBuffer> buffer = new GraphicBuffer(w, h, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
        const bool shared =
            fast && android::host::memoryRowPitch(w) == static_cast<size_t>(buffer->getStride()) * 4;
        if (w == 64) {
            EXPECT_EQ(shared, fast);
        }
        const uint64_t before = android::host::stats().homesOverMemory;
        EGLImageKHR image = vizcrop::platform::createImage(buffer);
        ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        EXPECT_EQ(android::host::stats().homesOverMemory - before, shared ? 1u : 0u);

        // CPU to GPU.
        void* address = nullptr;
        ASSERT_EQ(buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address), android::OK);
        auto* bytes = static_cast<uint8_t*>(address);
        const size_t stride = buffer->getStride() * 4;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w * 4; ++x) bytes[stride * y + x] = static_cast<uint8_t>(x + 9 * y);
        }
        android::host::resetStats();
        buffer->unlock();
        EXPECT_EQ(android::host::stats().uploadedBytes, shared ? 0u : buffer->byteSize());
        {
            ImageFramebuffer framebuffer(image);
            const std::vector<uint8_t> seen = framebuffer.read(w, h);
            for (int y = 0; y < h; ++y) {
                ASSERT_EQ(std::memcmp(&seen[static_cast<size_t>(w) * 4 * y], bytes + stride * y,
                                      static_cast<size_t>(w) * 4), 0)
                    << "row " << y << " of the image is not what the CPU wrote";
            }
            // GPU to CPU: a shared buffer's memory holds the drawing once a
            // lock returns; a copied one's only after a read-back.
            framebuffer.clear(1.0f, 0.0f, 0.0f, 1.0f);
        }
        ASSERT_EQ(buffer->lock(GRALLOC_USAGE_SW_READ_OFTEN, &address), android::OK);
        const uint8_t red[4] = {255, 0, 0, 255};
        EXPECT_EQ(std::memcmp(bytes + stride * (h - 1) + (w - 1) * 4, red, 4) == 0, shared);
        buffer->unlock();
        EXPECT_TRUE(android::host::readBackImage(vizcrop::platform::bufferFd(buffer)));
        EXPECT_EQ(std::memcmp(bytes + stride * (h - 1) + (w - 1) * 4, red, 4), 0);

        vizcrop::platform::destroyImage(image);
    }
    EXPECT_TRUE(noGlErrorsPending());
}

}  // namespace
