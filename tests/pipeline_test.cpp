// doFaceCrop's result codes and the pipeline's behaviour around them:
// failures that leave no output, resource reuse, size changes, mixed source
// forms and the converter's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CpuReference.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr int kMaxError = 4;

class Pipeline : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_retriever.createGPUEnvironment(false)); }
    void TearDown() override { EXPECT_TRUE(drainGlErrors().empty()) << "GL errors left pending"; }

    // Crops `job` from bytes (or from a caller buffer) and checks the output
    // against the reference when the crop succeeds.
    int crop(CropJob job, bool fromBuffer = false, bool withFd = false) {
        job.widenedSource = !fromBuffer;
        const std::vector<uint8_t> source = makeTestImage(job.srcWidth, job.srcHeight, job.srcWidth);
        std::vector<uint8_t> bytes = source;
        OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, withFd);
        const int result = runCrop(m_retriever, job, bytes, fromBuffer, out);
        EXPECT_TRUE(out.canaryIntact());
        if (result == 0) {
            const ReferenceImage expected = referenceCrop(job, source.data());
            const Difference d = compareNV21(expected, out.data(), job.dstWidth, job.dstHeight);
            EXPECT_LE(std::max(d.maxLuma, d.maxChroma), kMaxError)
                << job.srcWidth << "x" << job.srcHeight << " -> " << job.dstWidth << "x"
                << job.dstHeight << (fromBuffer ? " from a buffer: " : " from bytes: ") << d.describe();
        }
        return result;
    }

    static CropJob job(int sw, int sh, int dw, int dh) {
        return CropJob{sw, sh, dw, dh, 0xFF000000u,
                       {{{sw / 4.0f, sh / 4.0f, sw / 2.0f, sh / 2.0f},
                         {dw / 8.0f, dh / 8.0f, dw / 2.0f, dh / 2.0f}}},
                       true};
    }

    ImageRetriever m_retriever;
};

TEST(ResultCodes, CheckedInOrderBeforeAnyGpuWork) {
    // No environment: anything refused with 1 or 2 never reaches EGL, and
    // the first call that does gets 3.
    ImageRetriever retriever;
    uint8_t src[96] = {}, dst[96] = {};
    ROIDATA roi{0, 0, 4, 4};
    RESOLUTIONDATA res{8, 8};
    android::sp<android::GraphicBuffer> empty;
    struct Row {
        const char* what;
        uint8_t* src;
        uint8_t* dst;
        int count;
        ROIDATA* srcRois;
        ROIDATA* dstRois;
        int expected;
    };
    const Row rows[] = {
        {"null source", nullptr, dst, 1, &roi, &roi, 1},
        {"null destination", src, nullptr, 1, &roi, &roi, 1},
        {"null source and count 0", nullptr, dst, 0, &roi, &roi, 1},
        {"count 0", src, dst, 0, &roi, &roi, 2},
        {"count -1", src, dst, -1, &roi, &roi, 2},
        {"null source rectangles, count 3", src, dst, 3, nullptr, &roi, 2},
        {"null destination rectangles", src, dst, 1, &roi, nullptr, 2},
        {"no environment", src, dst, 1, &roi, &roi, 3},
    };
    LogCapture log;
    for (const Row& row : rows) {
        EXPECT_EQ(retriever.doFaceCrop(res, row.src, res, row.dst, -1, row.count, row.srcRois, row.dstRois),
                  row.expected)
            << row.what;
    }
    EXPECT_EQ(log.count("[doFaceCrop] eglMakeCurrent fail"), 1) << log.dump();
    EXPECT_EQ(retriever.doFaceCrop(res, &empty, res, dst, -1, 1, &roi, &roi), 1) << "empty buffer reference";
    android::sp<android::GraphicBuffer>* none = nullptr;
    EXPECT_EQ(retriever.doFaceCrop(res, none, res, dst, -1, 1, &roi, &roi), 1);
}

TEST_F(Pipeline, ImpossibleSizesAreRefusedWith5BeforeAnythingIsTouched) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    uint8_t src[96], dst[96];
    std::memset(dst, 0x5A, sizeof(dst));
    ROIDATA roi{0, 0, 4, 4};
    const RESOLUTIONDATA ok{8, 8};
    const RESOLUTIONDATA bad[] = {{0, 8}, {8, 0}, {-8, 8}, {8, -1}, {maxSize + 1, 2}, {2, maxSize + 1},
                                  {maxSize - 1, 2} /* widens past the limit */};
    LogCapture log;
    for (RESOLUTIONDATA res : bad) {
        if (res.width == maxSize - 1 && maxSize % 32 == 0) continue;
        EXPECT_EQ(m_retriever.doFaceCrop(res, src, ok, dst, -1, 1, &roi, &roi), 5)
            << "source " << res.width << "x" << res.height;
        EXPECT_EQ(m_retriever.doFaceCrop(ok, src, res, dst, -1, 1, &roi, &roi), 5)
            << "destination " << res.width << "x" << res.height;
    }
    for (uint8_t byte : dst) ASSERT_EQ(byte, 0x5A) << "the output was written";
    EXPECT_EQ(log.countPrefix("[createFaceBuffer]"), 0) << "nothing may be allocated";
    EXPECT_GT(log.countPrefix("[doFaceCrop] invalid resolution"), 0);
    // 1 x 1 is a size like any other.
    EXPECT_EQ(crop(CropJob{1, 1, 1, 1, 0xFF000000u, {{{0, 0, 1, 1}, {0, 0, 1, 1}}}, true}), 0);
}

TEST_F(Pipeline, GpuImageFailuresGive4AndTheNextCallRecovers) {
    LogCapture log;
    // Source image of the byte form.
    android::host::failNextImages(1);
    EXPECT_EQ(crop(job(64, 32, 64, 32)), 4);
    EXPECT_EQ(log.countPrefix("[createFaceBuffer] eglCreateImageKHR() failed. err=0x"), 1) << log.dump();
    EXPECT_EQ(log.count("[doFaceCrop] the output could not be produced: createFaceBuffer failed"), 1);
    EXPECT_EQ(crop(job(64, 32, 64, 32)), 0) << log.dump();

    // A larger output needs a new render target; its image fails, so the
    // framebuffer has nothing to render into.
    log.clear();
    android::host::failNextImages(1);
    EXPECT_EQ(crop(job(64, 32, 128, 64)), 4);
    EXPECT_EQ(log.countPrefix("[createFBOBuffer] eglCreateImageKHR() failed. err=0x"), 1) << log.dump();
    EXPECT_EQ(log.countPrefix("[createFBOBuffer] SetColorAttachment() ERROR, FBO not complete, status "), 1);
    // The pass still ran, into a framebuffer GL refuses to draw to.
    const std::vector<GLenum> errors = drainGlErrors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION)),
              errors.end());
    EXPECT_EQ(crop(job(64, 32, 128, 64)), 0) << log.dump();

    // The caller's buffer in the buffer form.
    log.clear();
    android::host::failNextImages(1);
    EXPECT_EQ(crop(job(64, 32, 64, 32), true), 4);
    EXPECT_EQ(log.countPrefix("[createFaceBuffer] eglCreateImageKHR() failed. err=0x"), 1) << log.dump();
    EXPECT_EQ(crop(job(64, 32, 64, 32), true), 0);
}

TEST_F(Pipeline, ConverterFailuresGive4WithTheWrapperMessages) {
    ASSERT_EQ(converterFailNext("create", 0), 0) << "the converter stand-in's hook is missing";
    struct Row {
        const char* operation;
        const char* message;
    };
    for (Row row : {Row{"create", "\n mConvertOpen failed"},
                    Row{"convert", "\n Color convert status -1"}}) {
        for (bool direct : {false, true}) {
            LogCapture log;
            converterFailNext(row.operation, 1);
            testing::internal::CaptureStdout();
            const int result = crop(job(64, 32, 64, 32), false, direct);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(result, 4) << row.operation << (direct ? " direct" : " indirect");
            EXPECT_NE(printed.find(row.message), std::string::npos) << printed;
            EXPECT_EQ(log.count("[RGBA2YUV] color conversion failed"), 1) << log.dump();
            EXPECT_EQ(crop(job(64, 32, 64, 32), false, direct), 0);
        }
    }
}

TEST_F(Pipeline, OneGeometryMakesTheBuffersOnceAndPrintsOneCyclePerCrop) {
    LogCapture log;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(crop(job(100, 60, 300, 200)), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.count("[createFaceBuffer]"), 1) << log.dump();
    EXPECT_EQ(log.count("[createFBOBuffer]"), 1);
    EXPECT_EQ(log.count("[RGBA2YUV] Create graphic buffer for use"), 1);
    EXPECT_EQ(log.countPrefix("[createFaceBuffer] success. m_hOriTexture "), 1);
    EXPECT_EQ(log.countPrefix("[createFBOBuffer] eglGenFramebuffers() success. "), 1);
    EXPECT_EQ(log.count("[doFaceCrop] success"), 3);
    EXPECT_EQ(log.count("[_checkTexture] _copyLen (100)."), 3);
    EXPECT_EQ(log.count("[_checkFBO] Reset new width of FBO = 320"), 3);
    // init, open, convert, close, destroy, and the destructor's destroy.
    const std::string cycle = "\n Color convert status 0\n Destroy C2D instance\n Destroy C2D instance";
    EXPECT_EQ(printed, cycle + cycle + cycle);
}

TEST_F(Pipeline, SizeChangesUpAndDownStayCorrect) {
    LogCapture log;
    const CropJob jobs[] = {job(64, 64, 64, 64),   job(200, 100, 320, 240), job(64, 64, 96, 48),
                            job(97, 31, 300, 20),  job(640, 480, 640, 480), job(64, 64, 64, 64)};
    for (const CropJob& j : jobs) {
        EXPECT_EQ(crop(j), 0) << j.srcWidth << "x" << j.srcHeight << " -> " << j.dstWidth << "x" << j.dstHeight;
    }
    // Every new source size gets its own buffer; the render target grows
    // only when an output needs more.
    EXPECT_EQ(log.count("[createFaceBuffer]"), 6) << log.dump();
    EXPECT_EQ(log.count("[createFBOBuffer]"), 3);
}

TEST_F(Pipeline, BothSourceFormsInAnyOrder) {
    for (bool fromBuffer : {false, true, true, false, true}) {
        EXPECT_EQ(crop(job(128, 64, 64, 64), fromBuffer), 0) << (fromBuffer ? "buffer" : "bytes");
    }
}

TEST_F(Pipeline, WideningCopiesRowsAndFillsTheRest) {
    struct Row {
        int width, widened;
    };
    for (Row row : {Row{640, 640}, Row{96, 96}, Row{97, 128}, Row{100, 128}, Row{1, 32}}) {
        const int height = 6;
        std::vector<uint8_t> image(static_cast<size_t>(row.width) * height * 3 / 2);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251);
        RESOLUTIONDATA res{row.width, height};
        std::unique_ptr<unsigned char[]> copy(m_retriever._checkTexture(&res, image.data()));
        EXPECT_EQ(res.width, row.widened);
        if (row.width == row.widened) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr);
        for (int r = 0; r < height * 3 / 2; ++r) {
            for (int x = 0; x < row.widened; ++x) {
                const uint8_t expected = x < row.width ? image[static_cast<size_t>(r) * row.width + x] : 0xFF;
                ASSERT_EQ(copy[static_cast<size_t>(r) * row.widened + x], expected)
                    << "width " << row.width << " row " << r << " column " << x;
            }
        }
    }
}

TEST_F(Pipeline, MissingBytesStillMakeTheSourceResources) {
    LogCapture log;
    m_retriever.createFaceBuffer(64, 32, nullptr);
    EXPECT_EQ(log.count("[createFaceBuffer]"), 1);
    EXPECT_EQ(log.countPrefix("[createFaceBuffer] eglCreateImageKHR() success. "), 1);
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, "[createFaceBuffer] There's invalid data.\n")) << log.dump();
}

}  // namespace
