// Shapes a device and its callers hand the engine that the host's defaults
// never make: allocators that pad each format by a rule of its own, decoder
// buffers taller (or wider) than their picture, a buffer whose allocation
// failed, and negative fds other than -1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropFixture.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

class DeviceShapes : public CropFixture {
protected:
    // Crops `job` from `image` (bytes, or a caller's buffer when given) into
    // fresh output memory and checks it against the reference of `image`.
    static int cropAndCompare(ImageRetriever& retriever, const CropJob& job,
                              const std::vector<uint8_t>& image, int fd,
                              android::sp<android::GraphicBuffer>* buffer = nullptr,
                              const std::string& what = "",
                              std::vector<uint8_t>* output = nullptr) {
        const size_t bytes = static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2;
        OutputBuffer out(bytes, fd >= 0);
        RectArrays rects(job);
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
        if (output) output->assign(out.data(), out.data() + bytes);
        if (result == 0) {
            CropJob reference = job;
            reference.widenedSource = buffer == nullptr;
            const Difference d = compareNV21(referenceCrop(reference, image.data()), out.data(),
                                             job.dstWidth, job.dstHeight);
            EXPECT_TRUE(withinTolerance(d)) << what;
        }
        return result;
    }

    std::vector<uint8_t> m_padded, m_exact;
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

// srcRes names the picture at the top left of a larger buffer: the crop
// equals the reference of the picture alone, also where rectangles touch or
// pass its last row and column (sampling there reaches the padding unless
// it is held at the picture's edge).
TEST_F(DeviceShapes, DecoderAlignedBuffersShowOnlyThePicture) {
    struct Row {
        int w, h, bufferW, bufferH;
    };
    for (const Row row : {Row{1920, 1080, 1920, 1088}, Row{1280, 720, 1280, 736},
                          Row{100, 60, 128, 64}}) {
        const float w = static_cast<float>(row.w), h = static_cast<float>(row.h);
        const CropJob job{row.w, row.h, 320, 240, 0xFF000000u,
                          {// the whole picture
                           {{0, 0, w, h}, {0, 0, 160, 120}},
                           // the last rows and columns, scaled up
                           {{w - 40, h - 30, 40, 30}, {160, 0, 160, 120}},
                           // eight pixels of the bottom right corner, scaled up 20 times
                           {{w - 8, h - 8, 8, 8}, {0, 120, 160, 120}},
                           // partly past the picture's right and bottom edges
                           {{w - 20, h - 15, 40, 30}, {160, 120, 160, 120}}},
                          false};
        const std::string what = std::to_string(row.w) + "x" + std::to_string(row.h) + " in " +
                                 std::to_string(row.bufferW) + "x" + std::to_string(row.bufferH);
        SCOPED_TRACE(what);
        const std::vector<uint8_t> picture = makeTestImage(row.w, row.h);
        android::sp<android::GraphicBuffer> buffer =
            makePaddedCallerBuffer(picture, row.w, row.h, row.bufferW, row.bufferH);
        LogCapture log;
        EXPECT_EQ(cropAndCompare(m_retriever, job, picture, -1, &buffer, what, &m_padded), 0)
            << log.dump();
        android::sp<android::GraphicBuffer> exact = makeCallerBuffer(picture, row.w, row.h);
        EXPECT_EQ(cropAndCompare(m_retriever, job, picture, -1, &exact, what, &m_exact), 0);
        int worst = 0;
        for (size_t i = 0; i < m_exact.size(); ++i) {
            worst = std::max(worst, std::abs(int(m_exact[i]) - int(m_padded[i])));
        }
        std::cout << "[ decoder ] " << what << ": largest difference from an exactly sized buffer "
                  << worst << "\n";
        EXPECT_LE(worst, kMaxSampleError) << what << ": against an exactly sized buffer";
    }
}

// Only a buffer smaller than srcRes, and a buffer without memory, are
// refused; with nothing drawn.
TEST_F(DeviceShapes, SmallAndEmptySourceBuffersAreRefused) {
    const CropJob job{64, 48, 64, 48, 0xFF000000u, {{{0, 0, 64, 48}, {0, 0, 64, 48}}}, false};
    const std::vector<uint8_t> image = makeTestImage(64, 64);
    android::sp<android::GraphicBuffer> shorter = makeCallerBuffer(image, 64, 46);
    android::host::failNextAllocations(HAL_PIXEL_FORMAT_YCrCb_420_SP, 1);
    android::sp<android::GraphicBuffer> failed = new android::GraphicBuffer(
        64, 48, HAL_PIXEL_FORMAT_YCrCb_420_SP, GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
    ASSERT_EQ(failed->handle, nullptr);
    LogCapture log;
    EXPECT_EQ(cropAndCompare(m_retriever, job, image, -1, &shorter), VIZCROP_ERROR_BAD_SIZE);
    EXPECT_EQ(cropAndCompare(m_retriever, job, image, -1, &failed), VIZCROP_ERROR_NULL_IMAGE);
    EXPECT_EQ(log.count("[render] success"), 0) << log.dump();
}

// No fd is negative: -2 is no fd, like -1, and the output comes through the
// YUV buffer.
TEST_F(DeviceShapes, EveryNegativeFdIsNone) {
    const CropJob job{128, 96, 64, 48, 0xFF204060u, {{{8, 8, 100, 80}, {0, 0, 64, 48}}}, true};
    const std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight);
    for (int fd : {-2, INT32_MIN}) {
        LogCapture log;
        EXPECT_EQ(cropAndCompare(m_retriever, job, image, fd, nullptr, "fd " + std::to_string(fd)), 0)
            << log.dump();
    }
}

}  // namespace
