// The caller's memory against the sizes the caller declares: a source buffer
// smaller than srcRes, and an output fd whose memory is smaller than the
// output the direct path would write into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CpuReference.h"
#include "CropCheck.h"
#include "CropSupport.h"
#include "GuardedMemory.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

constexpr uint8_t kUntouched = 0x5A;

bool allBytesAre(const uint8_t* data, size_t size, uint8_t value) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != value) return false;
    }
    return true;
}

// srcRes names the picture at the top left of the source buffer; a buffer
// smaller than that in either direction would be sampled past its end. It is
// refused before anything is drawn, and the log names both sizes. (In a
// child like every test here, so that none of them inherits another's GL.)
// Larger buffers are decoder-aligned ones (device_shapes_test).
TEST(CallerSizes, SourceBufferSmallerThanSrcResIsRefusedWith5BeforeAnythingIsDrawn) {
    const ChildResult child = runInChild([] {
        ImageRetriever retriever;
        ASSERT_TRUE(retriever.createGPUEnvironment(false));
        const RESOLUTIONDATA declared{320, 240}, dstRes{64, 48};
        retriever.setViewport(64, 48);
        ROIDATA srcRoi{0, 0, 320, 240}, dstRoi{0, 0, 64, 48};
        std::vector<uint8_t> out(64 * 48 * 3 / 2);

        struct Size {
            int width, height;
        };
        for (Size size : {Size{160, 120}, Size{2, 2}, Size{320, 239}, Size{319, 240}, Size{319, 480}}) {
            android::sp<android::GraphicBuffer> buffer =
                makeCallerBuffer(makeTestImage(size.width, size.height), size.width, size.height);
            std::fill(out.begin(), out.end(), kUntouched);
            LogCapture log;
            converterReset();
            EXPECT_EQ(retriever.doFaceCrop(declared, &buffer, dstRes, out.data(), -1, 1, &srcRoi, &dstRoi),
                      5)
                << size.width << "x" << size.height << " declared 320x240\n" << log.dump();
            const std::string line = "[doFaceCrop] the source buffer is " + std::to_string(size.width) +
                                     " x " + std::to_string(size.height) +
                                     ", smaller than srcRes 320 x 240";
            EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, line)) << log.dump();
            EXPECT_EQ(log.count("[render] success"), 0) << "drawn before the refusal\n" << log.dump();
            EXPECT_EQ(converterCalls("convert"), 0);
            EXPECT_TRUE(allBytesAre(out.data(), out.size(), kUntouched)) << "a refused crop wrote the output";
        }

        // The size it declares is accepted, and the image is right.
        const std::vector<uint8_t> image = makeTestImage(320, 240);
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(image, 320, 240);
        ASSERT_EQ(retriever.doFaceCrop(declared, &buffer, dstRes, out.data(), -1, 1, &srcRoi, &dstRoi), 0);
        CropJob job{320, 240, 64, 48, 0xFF000000u, {{srcRoi, dstRoi}}, false};
        const ReferenceImage expected = referenceCrop(job, image.data());
        const Difference d = compareNV21(expected, out.data(), 64, 48);
        EXPECT_TRUE(withinTolerance(d));
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

// The direct path hands the caller's fd to the converter, which writes the
// whole output through it. Memory behind the fd that ends before the output
// does (a mapping past the end of its file) is refused with 4 before any
// conversion, with nothing written; a child process, since today's write
// ends in SIGBUS.
TEST(CallerSizes, DirectOutputFdSmallerThanTheOutputIsRefusedWith4AndNothingWritten) {
    const ChildResult child = runInChild([] {
        ImageRetriever retriever;
        ASSERT_TRUE(retriever.createGPUEnvironment(false));
        CropJob job{320, 240, 640, 480, 0xFF000000u, {{{40, 30, 200, 160}, {0, 0, 640, 480}}}, true};
        const size_t outSize = 640 * 480 * 3 / 2;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t shortSize = outSize / 2 / page * page;

        // The output's memory is mapped whole, then its file is cut short.
        guarded_memory::GuardedMemory memory(outSize, true);
        memory.fill(kUntouched);
        uint8_t* out = memory.data();
        const int fd = memory.fd();
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(shortSize)), 0);

        std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight);
        RectArrays rects(job);
        retriever.setViewport(640, 480);
        const RESOLUTIONDATA srcRes{320, 240}, dstRes{640, 480};
        LogCapture log;
        converterReset();
        EXPECT_EQ(retriever.doFaceCrop(srcRes, image.data(), dstRes, out, fd, rects.count(),
                                       rects.src.data(), rects.dst.data()),
                  4)
            << log.dump();
        EXPECT_EQ(converterCalls("convert"), 0) << "the converter was handed the short fd";
        EXPECT_TRUE(allBytesAre(out, shortSize, kUntouched)) << "a refused crop wrote the output";
        EXPECT_TRUE(log.has(ANDROID_LOG_ERROR,
                            "[RGBA2YUV] the output fd holds " + std::to_string(shortSize) +
                                " bytes, the output needs " + std::to_string(outSize)))
            << log.dump();

        // Memory of the output's size takes the direct path and is right.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(outSize)), 0);
        log.clear();
        ASSERT_EQ(retriever.doFaceCrop(srcRes, image.data(), dstRes, out, fd, rects.count(),
                                       rects.src.data(), rects.dst.data()),
                  0)
            << log.dump();
        EXPECT_EQ(log.count("[RGBA2YUV] Create graphic buffer for use"), 0) << "not the direct path";
        const ReferenceImage expected = referenceCrop(job, image.data());
        const Difference d = compareNV21(expected, out, 640, 480);
        EXPECT_TRUE(withinTolerance(d));
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

}  // namespace
