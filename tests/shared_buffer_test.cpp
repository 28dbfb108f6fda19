// A long-lived caller buffer shared by many engine objects: one thread
// writing it while two others crop it, and hundreds of short-lived objects
// cropping it in turn. The host stand-in keeps each buffer's GPU copies in
// step with its memory; what it keeps must neither be used after another
// thread let it go nor pile up for contexts that are gone. Each test runs in
// a child: today the first ends in SIGSEGV inside the driver.
#include <gtest/gtest.h>

#include <algorithm>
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

// The photographic negative of a kW x kH YUV image (limited range: luma
// 16..235 mirrored, chroma mirrored about 128), so it differs from the
// original everywhere but near mid-grey and stays within the colours RGB holds.
std::vector<uint8_t> invertedImage(std::vector<uint8_t> image) {
    for (size_t i = 0; i < image.size(); ++i) {
        const int mirrored = i < static_cast<size_t>(kW) * kH ? 251 - image[i] : 256 - image[i];
        image[i] = static_cast<uint8_t>(std::min(255, std::max(0, mirrored)));
    }
    return image;
}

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

// Which of `frames` a crop shows: its index, or -1 for none (a torn or
// stale mix). Whole-buffer crops of frames that differ everywhere, so one
// bilinear tolerance tells them apart.
int frameShown(const std::vector<uint8_t>& out, const ReferenceImage (&expected)[2]) {
    for (int i = 0; i < 2; ++i) {
        const Difference d = compareNV21(expected[i], out.data(), 64, 48);
        if (std::max(d.maxLuma, d.maxChroma) <= 4) return i;
    }
    return -1;
}

// The writer's unlocks reach the images the croppers made, while each crop
// destroys its previous image of the buffer. Every crop that returns 0 shows
// a whole frame that was unlocked, and once the writer has stopped, the last
// one it unlocked.
TEST(SharedBuffer, OneThreadWritesItWhileTwoOthersCropIt) {
    const ChildResult child = runInChild([] {
        const std::vector<uint8_t> frames[] = {makeTestImage(kW, kH, 1),
                                               invertedImage(makeTestImage(kW, kH, 1))};
        const CropJob job{kW, kH, 64, 48, 0xFF000000u, {{{0, 0, kW, kH}, {0, 0, 64, 48}}}, false};
        const ReferenceImage expected[2] = {referenceCrop(job, frames[0].data()),
                                            referenceCrop(job, frames[1].data())};
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(frames[0], kW, kH);
        std::atomic<bool> stop{false};
        std::atomic<int> cropFailures{0}, wrongFrames{0};
        int lastWritten = 0;

        std::thread writer([&] {
            // The writer's own engine context is current while it writes.
            ImageRetriever own;
            ASSERT_TRUE(own.createGPUEnvironment(false));
            std::vector<uint8_t> out(64 * 48 * 3 / 2);
            ASSERT_EQ(cropBuffer(own, buffer, out), 0);
            int i = 0;
            for (; !stop.load(); ++i) writeFrame(*buffer, frames[(i + 1) % 2]);
            lastWritten = i % 2;
        });
        auto cropper = [&] {
            ImageRetriever retriever;
            if (!retriever.createGPUEnvironment(false)) {
                ++cropFailures;
                return;
            }
            std::vector<uint8_t> out(64 * 48 * 3 / 2);
            for (int i = 0; i < 200; ++i) {
                if (cropBuffer(retriever, buffer, out) != 0) {
                    ++cropFailures;
                } else if (frameShown(out, expected) < 0) {
                    ++wrongFrames;
                }
            }
        };
        std::thread first(cropper), second(cropper);
        first.join();
        second.join();
        stop = true;
        writer.join();
        EXPECT_EQ(cropFailures.load(), 0);
        EXPECT_EQ(wrongFrames.load(), 0) << "crops that showed no whole frame";

        // Both croppers' contexts are gone; new objects, and the writer's
        // buffer as it was last unlocked.
        int stale = 0;
        ImageRetriever a, b;
        ASSERT_TRUE(a.createGPUEnvironment(false));
        ASSERT_TRUE(b.createGPUEnvironment(false));
        std::vector<uint8_t> out(64 * 48 * 3 / 2);
        for (int i = 0; i < 10; ++i) {
            for (ImageRetriever* r : {&a, &b}) {
                ASSERT_EQ(cropBuffer(*r, buffer, out), 0);
                stale += frameShown(out, expected) != lastWritten;
            }
        }
        EXPECT_EQ(stale, 0) << "crops after the writer stopped that missed its last frame";
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

// The same with the croppers still alive when the writer stops: their
// contexts kept what they made of the buffer, and each must see the last
// frame all the same.
TEST(SharedBuffer, CroppersThatOutliveTheWriterSeeItsLastFrame) {
    const ChildResult child = runInChild([] {
        const std::vector<uint8_t> frames[] = {makeTestImage(kW, kH, 1),
                                               invertedImage(makeTestImage(kW, kH, 1))};
        const CropJob job{kW, kH, 64, 48, 0xFF000000u, {{{0, 0, kW, kH}, {0, 0, 64, 48}}}, false};
        const ReferenceImage expected[2] = {referenceCrop(job, frames[0].data()),
                                            referenceCrop(job, frames[1].data())};
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(frames[0], kW, kH);
        std::atomic<bool> stop{false}, stopped{false};
        std::atomic<int> cropping{2}, wrong{0}, failures{0};
        int lastWritten = 0;
        std::thread writer([&] {
            GlContext context;
            ASSERT_TRUE(context.ok());
            int i = 0;
            for (; !stop.load(); ++i) writeFrame(*buffer, frames[(i + 1) % 2]);
            lastWritten = i % 2;
            stopped = true;
        });
        auto cropper = [&] {
            ImageRetriever retriever;
            if (!retriever.createGPUEnvironment(false)) {
                ++failures;
                return;
            }
            std::vector<uint8_t> out(64 * 48 * 3 / 2);
            for (int i = 0; i < 100; ++i) failures += cropBuffer(retriever, buffer, out) != 0;
            if (cropping.fetch_sub(1) == 1) stop = true;
            while (!stopped.load()) std::this_thread::yield();
            for (int i = 0; i < 10; ++i) {
                failures += cropBuffer(retriever, buffer, out) != 0;
                wrong += frameShown(out, expected) != lastWritten;
            }
        };
        std::thread first(cropper), second(cropper);
        first.join();
        second.join();
        writer.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(wrong.load(), 0) << "crops after the writer stopped that missed its last frame";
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
        const ReferenceImage expected = referenceCrop(job, image.data());
        const Difference d = compareNV21(expected, out.data(), 64, 48);
        EXPECT_LE(std::max(d.maxLuma, d.maxChroma), 4) << d.describe();
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

}  // namespace
