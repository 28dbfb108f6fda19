// A long-lived caller buffer shared by many engine objects: one thread
// writing it while two others crop it, and hundreds of short-lived objects
// cropping it in turn. The host stand-in keeps each buffer's GPU copies in
// step with its memory; what it keeps must neither be used after another
// thread let it go nor pile up for contexts that are gone. Each test runs in
// a child: today the first ends in SIGSEGV inside the driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "CpuReference.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr int kW = 320, kH = 240;

// Writes `image` into the buffer's memory through a write lock, rows at the
// buffer's stride.
void writeFrame(android::GraphicBuffer& buffer, const std::vector<uint8_t>& image) {
    void* address = nullptr;
    ASSERT_EQ(buffer.lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address), android::OK);
    const size_t stride = buffer.getStride();
    for (int row = 0; row < kH + kH / 2; ++row) {
        std::memcpy(static_cast<uint8_t*>(address) + row * stride,
                    image.data() + static_cast<size_t>(row) * kW, kW);
    }
    buffer.unlock();
}

// One crop of the whole buffer into 64 x 48; the result code.
int cropBuffer(ImageRetriever& retriever, android::sp<android::GraphicBuffer>& buffer,
               std::vector<uint8_t>& out) {
    ROIDATA src{0, 0, kW, kH}, dst{0, 0, 64, 48};
    retriever.setViewport(64, 48);
    return retriever.doFaceCrop({kW, kH}, &buffer, {64, 48}, out.data(), -1, 1, &src, &dst);
}

// The writer's unlocks fill the images the croppers made, while each crop
// destroys its previous image of the buffer.
TEST(SharedBuffer, OneThreadWritesItWhileTwoOthersCropIt) {
    const ChildResult child = runInChild([] {
        const std::vector<uint8_t> frames[] = {makeTestImage(kW, kH, 1), makeTestImage(kW, kH, 2)};
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(frames[0], kW, kH);
        std::atomic<bool> stop{false};
        std::atomic<int> cropFailures{0};

        std::thread writer([&] {
            GlContext context;  // unlock brings GPU copies up to date in the current context
            ASSERT_TRUE(context.ok());
            for (int i = 0; !stop.load(); ++i) writeFrame(*buffer, frames[i % 2]);
        });
        auto cropper = [&] {
            ImageRetriever retriever;
            if (!retriever.createGPUEnvironment(false)) {
                ++cropFailures;
                return;
            }
            std::vector<uint8_t> out(64 * 48 * 3 / 2);
            for (int i = 0; i < 300; ++i) cropFailures += cropBuffer(retriever, buffer, out) != 0;
        };
        std::thread first(cropper), second(cropper);
        first.join();
        second.join();
        stop = true;
        writer.join();
        EXPECT_EQ(cropFailures.load(), 0);
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

// Each object's context makes a GPU copy of the buffer (a kept texture);
// when the object goes, so does its context and the texture with it. The
// stand-in forgets such copies instead of keeping one for every context
// that ever used the buffer.
TEST(SharedBuffer, ShortLivedObjectsLeaveNoKeptCopiesBehind) {
    const ChildResult child = runInChild([] {
        const std::vector<uint8_t> image = makeTestImage(kW, kH, 3);
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(image, kW, kH);
        std::vector<uint8_t> out(64 * 48 * 3 / 2);
        const uint64_t before = android::host::stats().keptTextures;
        constexpr int kObjects = 60;
        for (int i = 0; i < kObjects; ++i) {
            ImageRetriever retriever;
            ASSERT_TRUE(retriever.createGPUEnvironment(false));
            ASSERT_EQ(cropBuffer(retriever, buffer, out), 0) << "object " << i;
        }
        // What the last object's context left is forgotten by the next use;
        // one more is all that may stay.
        const uint64_t kept = android::host::stats().keptTextures - before;
        EXPECT_LE(kept, 1u) << kept << " GPU copies kept after " << kObjects << " objects";

        // The buffer still reaches a new object's GPU with its memory.
        ImageRetriever last;
        ASSERT_TRUE(last.createGPUEnvironment(false));
        ASSERT_EQ(cropBuffer(last, buffer, out), 0);
        const CropJob job{kW, kH, 64, 48, 0xFF000000u, {{{0, 0, kW, kH}, {0, 0, 64, 48}}}, false};
        const std::vector<uint8_t> expected = referenceCrop(job, image.data());
        const Difference d = compareNV21(expected.data(), out.data(), 64, 48);
        EXPECT_LE(std::max(d.maxLuma, d.maxChroma), 4) << d.describe();
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

}  // namespace
