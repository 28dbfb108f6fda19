// The host graphic buffers: handle layout, strides, and CPU and GPU views of
// one buffer kept in step.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <memory>

#include "PlatformBridge.h"
#include "CropSupport.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using android::GraphicBuffer;
using android::sp;

namespace {

// The software write flag matters beyond allocation: the tests pass the same value to lock(), and
// a lock taken with it uploads the CPU's bytes to the image on unlock, which a read-only lock does
// not.
constexpr uint32_t kUsage = GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN;

// The GL context is a member, so it exists before SetUp checks it and still exists when TearDown
// asks for pending GL errors. Buffers and images local to a test body are gone by then, so an
// error raised while releasing them fails the test too.
class HostBuffers : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gl.ok()); }
    void TearDown() override { EXPECT_TRUE(testing_support::noGlErrorsPending()); }

    // Reads the image's pixels through a framebuffer of the test's own.
    std::vector<uint8_t> readImage(EGLImageKHR image, int w, int h) {
        // A new framebuffer for each call, released on return, so no attachment is left over
        // between reads. The returned bytes are tightly packed: pixel (x, y) starts at (y * w + x)
        // * 4, whatever the buffer's stride.
        testing_support::ImageFramebuffer framebuffer(image);
        EXPECT_TRUE(framebuffer.complete());
        return framebuffer.read(w, h);
    }

    testing_support::GlContext m_gl;
};

// Offset 12 follows the three leading ints of a native_handle_t, and 40 is seven ints further on
// (12 + 7 * 4). Code that reads the handle by raw offsets depends on both, so the test compares
// them with the bridge, the host's registry and lock().
TEST_F(HostBuffers, HandleCarriesFdAt12AndAddressAt40) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(40, 10, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    ASSERT_EQ(buffer->initCheck(), android::OK);
    const char* handle = reinterpret_cast<const char*>(buffer->handle);
    int fd = -1;
    uintptr_t address = 0;
    // memcpy reads the fields without assuming that the handle is aligned for them or breaking the
    // aliasing rules.
    std::memcpy(&fd, handle + 12, sizeof(fd));
    std::memcpy(&address, handle + 40, sizeof(address));
    EXPECT_EQ(vizcrop::platform::bufferFd(buffer), fd);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vizcrop::platform::bufferAddress(buffer)), address);

    android::host::BufferInfo info{};
    ASSERT_TRUE(android::host::lookupBuffer(fd, &info));
    EXPECT_EQ(info.address, reinterpret_cast<void*>(address));
    void* locked = nullptr;
    buffer->lock(kUsage, &locked);
    EXPECT_EQ(locked, reinterpret_cast<void*>(address));
    buffer->unlock();

    // The fd leaves the registry with the buffer.
    buffer.clear();
    EXPECT_FALSE(android::host::lookupBuffer(fd, &info));
}

TEST_F(HostBuffers, StrideFollowsTheAlignmentSettings) {
    constexpr int32_t kYuv = HAL_PIXEL_FORMAT_YCrCb_420_SP;
    constexpr int32_t kRgba = HAL_PIXEL_FORMAT_RGBA_8888;
    struct Row {
        uint32_t alignment, ycrcbAlignment;  // 0: YCrCb follows `alignment`
        int32_t format;
        uint32_t width, stride;
    };
    // Strides round the width up to a multiple of the alignment that applies: 300 at 32 gives 320,
    // 320 at 128 gives 384. With a separate YCrCb value, a width of 96 under {32, 128} becomes 128
    // for YCrCb but stays 96 for RGBA.
    for (Row row : {Row{32, 0, kYuv, 300, 320}, Row{32, 0, kYuv, 320, 320},
                    Row{128, 0, kYuv, 320, 384}, Row{1, 0, kYuv, 97, 97},
                    Row{32, 128, kYuv, 96, 128}, Row{32, 128, kRgba, 96, 96},
                    Row{128, 64, kYuv, 96, 128}, Row{128, 64, kRgba, 96, 128},
                    Row{32, 64, kYuv, 200, 256}}) {
        sp<GraphicBuffer> buffer;
        {
            // The alignment object lives only for the allocation. The checks below run after it
            // has gone, so they also show that a buffer keeps the stride it was made with.
            testing_support::HostStrideAlignment alignment(row.alignment, row.ycrcbAlignment);
            buffer = new GraphicBuffer(row.width, 4, row.format, kUsage);
        }
        EXPECT_EQ(buffer->getWidth(), row.width);
        EXPECT_EQ(buffer->getStride(), row.stride)
            << "alignment " << row.alignment << ", YCrCb " << row.ycrcbAlignment << ", format "
            << row.format;
    }
}

// A failed allocation still yields a GraphicBuffer object, so callers have to look at the handle
// or initCheck(). The bridge functions must accept such a buffer and answer with their "none"
// values. Both a zero width and an unknown format end this way.
TEST_F(HostBuffers, FailedAllocationHasNoHandle) {
    sp<GraphicBuffer> empty = new GraphicBuffer(0, 16, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    EXPECT_EQ(empty->handle, nullptr);
    EXPECT_NE(empty->initCheck(), android::OK);
    EXPECT_EQ(vizcrop::platform::bufferFd(empty), -1);
    EXPECT_EQ(vizcrop::platform::bufferAddress(empty), nullptr);
    EXPECT_EQ(vizcrop::platform::createImage(empty), EGL_NO_IMAGE_KHR);
    sp<GraphicBuffer> odd = new GraphicBuffer(16, 16, 0x7777, kUsage);
    EXPECT_EQ(odd->handle, nullptr);
}

// The hooks hit only the chosen format, only as many times as asked, and a
// refused lock hands out no address.
TEST_F(HostBuffers, FailureHooksHitOnlyTheChosenFormat) {
    constexpr int32_t kYuv = HAL_PIXEL_FORMAT_YCrCb_420_SP;
    constexpr int32_t kRgba = HAL_PIXEL_FORMAT_RGBA_8888;
    // The RGBA buffer is allocated first, while the YUV failure is pending: it must neither fail
    // nor use up the one failure meant for YUV.
    android::host::failNextAllocations(kYuv, 1);
    sp<GraphicBuffer> rgba = new GraphicBuffer(32, 8, kRgba, kUsage);
    sp<GraphicBuffer> failed = new GraphicBuffer(32, 8, kYuv, kUsage);
    sp<GraphicBuffer> yuv = new GraphicBuffer(32, 8, kYuv, kUsage);
    EXPECT_NE(rgba->handle, nullptr) << "an RGBA allocation failed although only YUV was asked to fail";
    EXPECT_EQ(failed->handle, nullptr) << "the YUV allocation asked to fail got a handle";
    EXPECT_NE(yuv->handle, nullptr) << "a second YUV allocation failed, but only one was asked to";

    // Format 0 matches every format, so one RGBA and one YUV allocation share the count of two.
    android::host::failNextAllocations(0, 2);
    sp<GraphicBuffer> any1 = new GraphicBuffer(32, 8, kRgba, kUsage);
    sp<GraphicBuffer> any2 = new GraphicBuffer(32, 8, kYuv, kUsage);
    sp<GraphicBuffer> after = new GraphicBuffer(32, 8, kYuv, kUsage);
    EXPECT_EQ(any1->handle, nullptr);
    EXPECT_EQ(any2->handle, nullptr);
    EXPECT_NE(after->handle, nullptr) << "format 0 failed more allocations than asked";

    android::host::failNextLocks(kRgba, 1);
    // A non-null start value tells an address that lock() wrote as nullptr from one it left
    // untouched.
    void* address = reinterpret_cast<void*>(1);
    EXPECT_EQ(yuv->lock(kUsage, &address), android::OK) << "a YUV lock failed although only RGBA was asked to";
    EXPECT_NE(address, nullptr);
    yuv->unlock();
    address = reinterpret_cast<void*>(1);
    EXPECT_EQ(rgba->lock(kUsage, &address), android::NO_MEMORY);
    EXPECT_EQ(address, nullptr) << "a refused lock must write nullptr to the address";
    EXPECT_EQ(rgba->lock(kUsage, &address), android::OK) << "only one lock was asked to fail";
    EXPECT_NE(address, nullptr);
    rgba->unlock();
}

TEST_F(HostBuffers, CpuWritesReachTheImageOnCreationAndUnlock) {
    const uint32_t previous = android::host::setStrideAlignment(64);
    sp<GraphicBuffer> buffer = new GraphicBuffer(8, 2, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    // Put back before the assertion below, which may leave the test early and would otherwise pass
    // the changed alignment on to later tests.
    android::host::setStrideAlignment(previous);
    ASSERT_EQ(buffer->getStride(), 64u);
    uint8_t* memory = vizcrop::platform::bufferAddress(buffer);
    // Pixel (x, y) = (x, y, 7, 255); row 1 starts one stride later.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Memory steps by the stride of 64 while the read-back is packed to 8: pixel (5, 1) is
            // written at (64 + 5) * 4 = 276 and read at (8 + 5) * 4 = 52.
            uint8_t* p = memory + (y * 64 + x) * 4;
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 7, p[3] = 255;
        }
    }
    // The pixels were written without a lock, so creating the image has to pick up what memory
    // holds at that moment.
    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);
    std::vector<uint8_t> seen = readImage(image, 8, 2);
    EXPECT_EQ(seen[(1 * 8 + 5) * 4 + 0], 5);
    EXPECT_EQ(seen[(1 * 8 + 5) * 4 + 1], 1);

    void* address = nullptr;
    buffer->lock(kUsage, &address);
    static_cast<uint8_t*>(address)[(1 * 64 + 5) * 4 + 2] = 200;
    buffer->unlock();
    seen = readImage(image, 8, 2);
    EXPECT_EQ(seen[(1 * 8 + 5) * 4 + 2], 200);

    // A lock without write usage does not upload.
    buffer->lock(GRALLOC_USAGE_SW_READ_OFTEN, &address);
    // This changes memory only. The image must go on showing the 7 uploaded earlier.
    static_cast<uint8_t*>(address)[2] = 99;
    buffer->unlock();
    EXPECT_EQ(readImage(image, 8, 2)[2], 7);
    vizcrop::platform::destroyImage(image);
}

TEST_F(HostBuffers, YuvBufferIsSampledAsRgb) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(4, 2, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    uint8_t* memory = vizcrop::platform::bufferAddress(buffer);
    const size_t stride = buffer->getStride();
    // By the BT.601 limited range equations, Y 81 with V 240 gives red 1.164 * 65 + 1.596 * 112,
    // about 254; green and blue come out near 0.
    std::memset(memory, 81, stride * 2);         // luma of pure red (limited range)
    for (size_t x = 0; x < 4; x += 2) {
        // Chroma starts after the two luma rows, and one row of V, U pairs serves both. V comes
        // first; swapped bytes would not give red.
        memory[stride * 2 + x] = 240;            // V
        memory[stride * 2 + x + 1] = 90;         // U
    }
    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);
    std::vector<uint8_t> seen = readImage(image, 4, 2);
    EXPECT_NEAR(seen[0], 255, 3);
    EXPECT_NEAR(seen[1], 0, 3);
    EXPECT_NEAR(seen[2], 0, 3);
    vizcrop::platform::destroyImage(image);
}

TEST_F(HostBuffers, GpuRendersReachMemoryOnReadBack) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(16, 4, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    EGLImageKHR image = vizcrop::platform::createImage(buffer);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);

    auto framebuffer = std::make_unique<testing_support::ImageFramebuffer>(image);
    framebuffer->clear(0.0f, 1.0f, 0.0f, 1.0f);

    const int fd = vizcrop::platform::bufferFd(buffer);
    // Rendering changes the image, and this call copies the result into the buffer's CPU memory.
    ASSERT_TRUE(android::host::readBackImage(fd));
    const uint8_t* memory = vizcrop::platform::bufferAddress(buffer);
    // The last pixel, (15, 3), shows that whole rows arrive at the right stride: a stride of 32
    // would put it at (96 + 15) * 4 = 444.
    const size_t last = ((3 * buffer->getStride()) + 15) * 4;
    EXPECT_EQ(memory[last + 0], 0);
    EXPECT_EQ(memory[last + 1], 255);
    EXPECT_EQ(memory[last + 3], 255);

    // The framebuffer goes first, so nothing of the test's still uses the image when it is
    // destroyed.
    framebuffer.reset();
    vizcrop::platform::destroyImage(image);
    // Without a live image there is nothing to read back.
    EXPECT_FALSE(android::host::readBackImage(fd));
}

TEST_F(HostBuffers, StandInCallsLeaveTheCallersGlStateAlone) {
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glGenFramebuffers(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // None of these four values is GL's default (4 for alignment, 0 for row length), and they all
    // differ, so a call that resets state instead of restoring it, or mixes up pack and unpack, is
    // noticed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glPixelStorei(GL_PACK_ROW_LENGTH, 5);

    sp<GraphicBuffer> rgba = new GraphicBuffer(8, 8, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    sp<GraphicBuffer> yuv = new GraphicBuffer(8, 8, HAL_PIXEL_FORMAT_YCrCb_420_SP, kUsage);
    EGLImageKHR a = vizcrop::platform::createImage(rgba);
    EGLImageKHR b = vizcrop::platform::createImage(yuv);
    void* address = nullptr;
    // The write usage makes unlock take its upload path with the image alive. The read-back below
    // covers the other direction; its result is ignored because only the GL state matters here.
    yuv->lock(kUsage, &address);
    yuv->unlock();
    android::host::readBackImage(vizcrop::platform::bufferFd(rgba));

    auto get = [](GLenum name) {
        // No expected value is -1, so a query that writes nothing cannot pass.
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    EXPECT_EQ(get(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(get(GL_UNPACK_ALIGNMENT), 2);
    EXPECT_EQ(get(GL_PACK_ALIGNMENT), 8);
    EXPECT_EQ(get(GL_UNPACK_ROW_LENGTH), 3);
    EXPECT_EQ(get(GL_PACK_ROW_LENGTH), 5);

    vizcrop::platform::destroyImage(a);
    vizcrop::platform::destroyImage(b);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

}  // namespace
