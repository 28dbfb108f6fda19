// A buffer's zero-copy memory outlives the buffer for as long as an image
// made from it does. Its own program: the case runs in a forked child, which
// must be the first GL user of its process.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ChildProcess.h"
#include "PlatformBridge.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>
#include <vizcrop_host/MemoryObject.h>

using android::GraphicBuffer;
using android::sp;
using namespace testing_support;

namespace {

constexpr uint32_t kUsage = GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN;

// Buffers let go of while images made from them are still alive: each image
// still shows its buffer's memory, however many buffers went before it, and
// a buffer's memory stays while any of its images does. Runs in a child
// process: an image over memory the driver has already unmapped ends it with
// a fault, or shows another buffer's memory mapped at the same address since.
void imagesOutliveTheirBuffers() {
    GlContext gl;
    if (!gl.ok()) std::_Exit(3);
    if (android::host::memoryRowPitch(64) == 0) std::_Exit(0);  // nothing shared here
    constexpr int kBuffers = 7, w = 64, h = 8;
    std::vector<EGLImageKHR> images;
    EGLImageKHR second = EGL_NO_IMAGE_KHR;  // another image of the first buffer
    for (int i = 0; i < kBuffers; ++i) {
        sp<GraphicBuffer> buffer = new GraphicBuffer(w, h, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
        EGLImageKHR image = vizcrop::platform::createImage(buffer);
        if (image == EGL_NO_IMAGE_KHR) std::_Exit(4);
        if (i == 0) second = vizcrop::platform::createImage(buffer);
        if (second == EGL_NO_IMAGE_KHR) std::_Exit(4);
        void* address = nullptr;
        if (buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address) != android::OK) std::_Exit(5);
        auto* bytes = static_cast<uint8_t*>(address);
        for (size_t at = 0; at < static_cast<size_t>(buffer->getStride()) * 4 * h; ++at) {
            bytes[at] = static_cast<uint8_t>(at * 7 + i * 31);
        }
        buffer->unlock();
        images.push_back(image);
    }
    // Every buffer is gone now; only the images are left. Each is read, drawn
    // into without waiting, and destroyed; the first buffer's second image is
    // read after its first is gone.
    auto check = [&](int i, EGLImageKHR image) {
        {
            ImageFramebuffer framebuffer(image);
            const std::vector<uint8_t> seen = framebuffer.read(w, h);
            for (size_t at = 0; at < seen.size(); ++at) {
                if (seen[at] != static_cast<uint8_t>(at * 7 + i * 31)) {
                    std::fprintf(stderr, "image %d: byte %zu is %u, not its buffer's\n", i, at,
                                 seen[at]);
                    std::_Exit(6);
                }
            }
            glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        vizcrop::platform::destroyImage(image);
    };
    for (int i = 0; i < kBuffers; ++i) {
        check(i, images[i]);
        if (i == 0) {
            // The clear above is in the memory, and so seen through the other.
            ImageFramebuffer framebuffer(second);
            const std::vector<uint8_t> seen = framebuffer.read(1, 1);
            const uint8_t green[4] = {0, 255, 0, 255};
            if (std::memcmp(seen.data(), green, 4) != 0) std::_Exit(10);
        }
    }
    vizcrop::platform::destroyImage(second);
    const std::vector<GLenum> errors = drainGlErrors();
    if (!errors.empty()) {
        std::fprintf(stderr, "GL errors left pending: %s\n", glErrorNames(errors).c_str());
        std::_Exit(8);
    }
    std::_Exit(0);
}

TEST(ZeroCopy, ImagesOutliveTheirBuffersAndKeepTheirMemory) {
    // A forked child rather than a death test: a death test's child is the
    // program started again, which the ARM emulator cannot do from inside.
    const ChildResult child = runInChild(imagesOutliveTheirBuffers);
    EXPECT_TRUE(child.clean()) << child.describe();
}

}  // namespace
