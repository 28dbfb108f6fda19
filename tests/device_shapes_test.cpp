// Shapes a device and its callers hand the engine that the host's defaults
// never make: allocators that pad each format by a rule of its own, decoder
// buffers taller (or wider) than their picture, a buffer whose allocation
// failed, and negative fds other than -1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr int kMaxError = 4;

class DeviceShapes : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_retriever.createGPUEnvironment(false)); }
    void TearDown() override {
        EXPECT_TRUE(drainGlErrors().empty()) << "GL errors left pending";
        android::host::failNextAllocations(0, 0);
    }

    // Crops `job` from `image` (bytes, or a caller's buffer when given) into
    // fresh output memory and checks it against the reference of `image`.
    static int cropAndCompare(ImageRetriever& retriever, const CropJob& job,
                              const std::vector<uint8_t>& image, int fd,
                              android::sp<android::GraphicBuffer>* buffer = nullptr,
                              const std::string& what = "") {
        const size_t bytes = static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2;
        OutputBuffer out(bytes, fd >= 0);
        RectArrays rects(job);
        retriever.setViewport(widen32(job.dstWidth), job.dstHeight);
        retriever.setBackgroundColor(static_cast<int>(job.background));
        const RESOLUTIONDATA srcRes{job.srcWidth, job.srcHeight}, dstRes{job.dstWidth, job.dstHeight};
        std::vector<uint8_t> bytesCopy = image;
        const int passFd = fd >= 0 ? out.fd() : fd;
        const int result =
            buffer ? retriever.doFaceCrop(srcRes, buffer, dstRes, out.data(), passFd, rects.count(),
                                          rects.src.data(), rects.dst.data())
                   : retriever.doFaceCrop(srcRes, bytesCopy.data(), dstRes, out.data(), passFd,
                                          rects.count(), rects.src.data(), rects.dst.data());
        EXPECT_TRUE(out.canaryIntact()) << what << ": bytes after the output were written";
        if (result == 0) {
            CropJob reference = job;
            reference.widenedSource = buffer == nullptr;
            const Difference d = compareNV21(referenceCrop(reference, image.data()), out.data(),
                                             job.dstWidth, job.dstHeight);
            EXPECT_LE(std::max(d.maxLuma, d.maxChroma), kMaxError) << what << ": " << d.describe();
        }
        return result;
    }

    ImageRetriever m_retriever;
};

uint32_t aligned(uint32_t width, uint32_t alignment) {
    return (width + alignment - 1) / alignment * alignment;
}

// A device's allocator pads YCrCb rows to 64 or 128 pixels and RGBA to 32
// (or RGBA more than YCrCb); its converter places YCrCb rows by the same
// rule. One geometry cropped ten times makes each of its buffers once
// (source, render target and, off the direct path, the YUV buffer), with and
// without an output fd, and every image is right. The output goes straight
// into the caller's memory only where both rules leave its rows unpadded.
TEST_F(DeviceShapes, PerFormatPaddingMakesEachBufferOnce) {
    struct Row {
        uint32_t rgba, ycrcb;
    };
    const CropJob job{128, 96, 96, 64, 0xFF202020u,
                      {{{10, 8, 60, 50}, {4, 2, 50, 40}}, {{64, 40, 64, 56}, {48, 20, 48, 44}}},
                      true};
    const std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight);
    for (const Row row : {Row{32, 32}, Row{32, 64}, Row{32, 128}, Row{128, 32}}) {
        for (int fd : {-1, 0}) {
            const std::string what = "RGBA " + std::to_string(row.rgba) + ", YCrCb " +
                                     std::to_string(row.ycrcb) + (fd < 0 ? "" : ", with an fd");
            SCOPED_TRACE(what);
            HostStrideAlignment alignments(row.rgba, row.ycrcb);
            ImageRetriever retriever;  // buffers made under these rules
            ASSERT_TRUE(retriever.createGPUEnvironment(false));
            LogCapture log;
            android::host::resetStats();
            for (int i = 0; i < 10; ++i) {
                ASSERT_EQ(cropAndCompare(retriever, job, image, fd, nullptr, what), 0) << log.dump();
            }
            const auto width = static_cast<uint32_t>(job.dstWidth);
            const bool direct = fd >= 0 && aligned(width, row.rgba) == width &&
                                aligned(width, row.ycrcb) == width;
            EXPECT_EQ(android::host::stats().allocations, direct ? 2u : 3u);
            EXPECT_EQ(log.count("[RGBA2YUV] Create graphic buffer for use"), direct ? 0 : 1);
        }
    }
}

}  // namespace
