// The result codes of doFaceCrop and doTurnedFaceCrop, and the pipeline's
// behaviour around them:
// failures that leave no output, resource reuse, size changes, mixed source
// forms and the converter's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropFixture.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

class Pipeline : public CropFixture {
protected:
    // Crops `job` from bytes (or from a caller buffer) and checks the output
    // against the reference when the crop succeeds.
    int crop(CropJob job, bool fromBuffer = false, bool withFd = false) {
        return cropAndCheck(m_retriever, job, job.srcWidth, fromBuffer, withFd);
    }

    static CropJob job(int sw, int sh, int dw, int dh) {
        return CropJob{sw, sh, dw, dh, 0xFF000000u,
                       {{{sw / 4.0f, sh / 4.0f, sw / 2.0f, sh / 2.0f},
                         {dw / 8.0f, dh / 8.0f, dw / 2.0f, dh / 2.0f}}},
                       true};
    }
};

// Both calls from one table, in the order the codes are checked: 1 and 2
// before any GPU work (an object without an environment gives them too, and
// only a call that passes them reaches EGL and gets 3), then the sizes (5).
// doTurnedFaceCrop logs under its own name.
class ResultCodes : public testing::TestWithParam<CropCall> {};

TEST_P(ResultCodes, CheckedInOrderBeforeAnyGpuWork) {
    const CropCall call = GetParam();
    uint8_t src[96] = {}, dst[96] = {};
    ROIDATA roi{0, 0, 4, 4};
    const float angle = 30;
    const RESOLUTIONDATA res{8, 8};
    enum class Source { kBytes, kNullBytes, kEmptyReference, kNullReference, kSmallBuffer };
    struct Row {
        const char* what;
        Source source;
        RESOLUTIONDATA srcRes;
        uint8_t* dst;
        int count;
        ROIDATA* srcRois;
        ROIDATA* dstRois;
        int expected;
    };
    const Row rows[] = {
        {"null source", Source::kNullBytes, res, dst, 1, &roi, &roi, 1},
        {"null destination", Source::kBytes, res, nullptr, 1, &roi, &roi, 1},
        {"null source and count 0", Source::kNullBytes, res, dst, 0, &roi, &roi, 1},
        {"empty buffer reference", Source::kEmptyReference, res, dst, 1, &roi, &roi, 1},
        {"null buffer reference pointer", Source::kNullReference, res, dst, 1, &roi, &roi, 1},
        {"count 0", Source::kBytes, res, dst, 0, &roi, &roi, 2},
        {"count -1", Source::kBytes, res, dst, -1, &roi, &roi, 2},
        {"null source rectangles, count 3", Source::kBytes, res, dst, 3, nullptr, &roi, 2},
        {"null destination rectangles", Source::kBytes, res, dst, 1, &roi, nullptr, 2},
        {"source width 0", Source::kBytes, {0, 8}, dst, 1, &roi, &roi, 5},
        {"buffer smaller than srcRes", Source::kSmallBuffer, {16, 8}, dst, 1, &roi, &roi, 5},
        {"nothing wrong", Source::kBytes, res, dst, 1, &roi, &roi, 0},
    };
    std::vector<uint8_t> image(8 * 12, 0x80);
    android::sp<android::GraphicBuffer> empty, small = makeCallerBuffer(image, 8, 8);
    ImageRetriever ready, fresh;
    ASSERT_TRUE(ready.createGPUEnvironment(false));
    LogCapture log;
    int reachedEgl = 0;
    for (const Row& row : rows) {
        auto run = [&](ImageRetriever& retriever) {
            switch (row.source) {
                case Source::kBytes:
                case Source::kNullBytes:
                    return callCrop(retriever, call, row.srcRes, row.source == Source::kBytes ? src : nullptr,
                                    res, row.dst, -1, row.count, row.srcRois, &angle, row.dstRois);
                case Source::kEmptyReference:
                case Source::kNullReference:
                case Source::kSmallBuffer:
                    break;
            }
            android::sp<android::GraphicBuffer>* buffer = row.source == Source::kEmptyReference ? &empty
                                                          : row.source == Source::kSmallBuffer  ? &small
                                                                                                : nullptr;
            return callCrop(retriever, call, row.srcRes, buffer, res, row.dst, -1, row.count, row.srcRois,
                            &angle, row.dstRois);
        };
        EXPECT_EQ(run(ready), row.expected) << row.what;
        const int withoutEnvironment = row.expected == 1 || row.expected == 2 ? row.expected : 3;
        reachedEgl += withoutEnvironment == 3;
        EXPECT_EQ(run(fresh), withoutEnvironment) << row.what << ", without an environment";
    }
    EXPECT_EQ(log.count(std::string("[") + callName(call) + "] eglMakeCurrent fail"), reachedEgl)
        << log.dump();
}

INSTANTIATE_TEST_SUITE_P(BothCalls, ResultCodes, testing::Values(CropCall::kUpright, CropCall::kTurned),
                         [](const testing::TestParamInfo<CropCall>& param) {
                             return std::string(callName(param.param));
                         });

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

// Each row of the widened copy keeps its bytes and ends repeating its last
// luma byte or its last V, U pair, so that sampling past the image's right
// edge sees the edge (a fill of 0xFF was a bright fringe on every crop that
// touched it). An odd height's last, partial chroma row keeps the bytes the
// image has for it and takes the rest from the chroma row above.
TEST_F(Pipeline, WideningCopiesRowsAndRepeatsTheirEdge) {
    struct Row {
        int width, height, widened;
    };
    for (Row row : {Row{640, 6, 640}, Row{96, 6, 96}, Row{97, 6, 128}, Row{100, 6, 128},
                    Row{1, 6, 32}, Row{100, 5, 128}, Row{100, 1, 128}}) {
        const int height = row.height;
        const size_t bytes = static_cast<size_t>(static_cast<double>(row.width) * height * 1.5);
        std::vector<uint8_t> image(bytes);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251);
        RESOLUTIONDATA res{row.width, height};
        std::unique_ptr<unsigned char[]> copy(m_retriever._checkTexture(&res, image.data()));
        EXPECT_EQ(res.width, row.widened);
        if (row.width == row.widened) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr);
        const int wholeRows = height + height / 2;
        const size_t copyBytes = static_cast<size_t>(static_cast<double>(row.widened) * height * 1.5);
        for (size_t i = 0; i < copyBytes; ++i) {
            const int r = static_cast<int>(i / row.widened), x = static_cast<int>(i % row.widened);
            uint8_t expected;
            if (x < row.width && (r < wholeRows || static_cast<size_t>(r) * row.width + x < bytes)) {
                expected = image[static_cast<size_t>(r) * row.width + x];
            } else if (r == wholeRows) {
                // The partial row: the row above, or in a one-row image its last pair.
                const size_t provided = bytes - static_cast<size_t>(wholeRows) * row.width;
                const size_t lastPair = static_cast<size_t>(r) * row.widened + provided - 2;
                expected = height > 1 ? copy[i - row.widened] : copy[lastPair + (x - provided) % 2];
            } else {
                const int period = std::min(r < height ? 1 : 2, row.width);
                expected = copy[static_cast<size_t>(r) * row.widened + row.width - period +
                                (x - row.width) % period];
            }
            ASSERT_EQ(copy[i], expected)
                << "width " << row.width << " height " << height << " row " << r << " column " << x;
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

TEST_F(Pipeline, TheYuvBufferAlwaysHasTheStrideTheConverterIsTold) {
    // A wide crop leaves a 1280-wide YUV buffer; a direct crop of a tall
    // image leaves a 640-wide target; the next crop through the YUV buffer is
    // converted at 640 and must not be read back at a 1280 pitch.
    LogCapture log;
    EXPECT_EQ(crop(job(320, 240, 1280, 480)), 0);
    EXPECT_EQ(crop(job(320, 240, 640, 960), false, true), 0);
    EXPECT_EQ(crop(job(320, 240, 640, 480)), 0);
    EXPECT_EQ(log.count("[RGBA2YUV] Create graphic buffer for use"), 2) << log.dump();
}

TEST_F(Pipeline, OddHeightsWithAnFdGoThroughTheYuvBuffer) {
    // Memory of exactly W x H x 1.5 bytes behind the fd: an odd height has
    // no room for a whole last chroma row there, so a converter writing
    // straight into it would overrun (and a strict one refuses).
    for (int height : {33, 1, 47}) {
        CropJob j = job(64, 64, 64, height);
        j.widenedSource = true;
        const size_t size = static_cast<size_t>(64) * height * 3 / 2;
        const int fd = memfd_create("odd-height-output", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        auto* out = static_cast<uint8_t*>(mapping);

        std::vector<uint8_t> image = makeTestImage(64, 64, 3);
        RectArrays rects(j);
        m_retriever.setViewport(64, height);
        const RESOLUTIONDATA srcRes{64, 64}, dstRes{64, height};
        const int result = m_retriever.doFaceCrop(srcRes, image.data(), dstRes, out, fd,
                                                  rects.count(), rects.src.data(), rects.dst.data());
        EXPECT_EQ(result, 0) << "64 x " << height << " with an fd";
        if (result == 0) {
            const ReferenceImage expected = referenceCrop(j, image.data());
            const Difference d = compareNV21(expected, out, 64, height);
            EXPECT_TRUE(withinTolerance(d)) << "64 x " << height;
        }
        munmap(mapping, size);
        close(fd);
    }
}

TEST_F(Pipeline, WithoutAViewportEachPassCoversItsOutputAndASetOneHolds) {
    // A fresh object never given a viewport: the pass must cover the widened
    // output width by the output height, not 0 x 0 (which drew nothing and
    // passed the background off as the result).
    ImageRetriever fresh;
    ASSERT_TRUE(fresh.createGPUEnvironment(false));
    int w = -1, h = -1;
    fresh.getViewport(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    const std::vector<uint8_t> image = makeTestImage(200, 100, 5);
    auto cropWithoutSetting = [&](const CropJob& j) {
        std::vector<uint8_t> bytes = image;
        RectArrays rects(j);
        std::vector<uint8_t> out(static_cast<size_t>(j.dstWidth) * j.dstHeight * 3 / 2, 0);
        const RESOLUTIONDATA srcRes{j.srcWidth, j.srcHeight}, dstRes{j.dstWidth, j.dstHeight};
        EXPECT_EQ(fresh.doFaceCrop(srcRes, bytes.data(), dstRes, out.data(), -1, rects.count(),
                                   rects.src.data(), rects.dst.data()), 0);
        return out;
    };
    auto expectLike = [&](const CropJob& j, const std::vector<uint8_t>& out, const char* what) {
        const ReferenceImage expected = referenceCrop(j, image.data());
        const Difference d = compareNV21(expected, out.data(), j.dstWidth, j.dstHeight);
        EXPECT_TRUE(withinTolerance(d)) << what;
    };

    // Two sizes in turn, the second smaller than the render target it reuses.
    for (const CropJob& j : {job(200, 100, 300, 200), job(200, 100, 96, 48)}) {
        expectLike(j, cropWithoutSetting(j), "no viewport set");
    }
    fresh.getViewport(&w, &h);
    EXPECT_EQ(w, 0) << "getViewport reports what was set, and nothing was";
    EXPECT_EQ(h, 0);

    // Once set, the viewport holds as given: half of 320 x 200 scales every
    // rectangle by one half both ways.
    fresh.setViewport(160, 100);
    CropJob full = job(200, 100, 300, 200);
    CropJob halved = full;
    for (RectPair& pair : halved.rects) {
        pair.dst = {pair.dst.x / 2, pair.dst.y / 2, pair.dst.width / 2, pair.dst.height / 2};
    }
    expectLike(halved, cropWithoutSetting(full), "viewport 160 x 100");
}

TEST_F(Pipeline, ResetReleasesTheOldContextAndCropsStayRight) {
    EXPECT_EQ(crop(job(100, 60, 300, 200)), 0);
    const EGLDisplay display = eglGetCurrentDisplay();
    int checkedContexts = 0;
    for (int i = 0; i < 50; ++i) {
        const EGLContext oldContext = eglGetCurrentContext();
        const EGLSurface oldSurface = eglGetCurrentSurface(EGL_DRAW);
        ASSERT_TRUE(m_retriever.createGPUEnvironment(true)) << "reset " << i;
        // A destroyed handle is refused by EGL (unless EGL handed it to the
        // new object, which proves nothing either way).
        EGLint value = 0;
        if (oldContext != eglGetCurrentContext()) {
            ++checkedContexts;
            EXPECT_FALSE(eglQueryContext(display, oldContext, EGL_CONFIG_ID, &value))
                << "reset " << i << " left the old context alive";
            EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
        }
        if (oldSurface != eglGetCurrentSurface(EGL_DRAW)) {
            EXPECT_FALSE(eglQuerySurface(display, oldSurface, EGL_WIDTH, &value))
                << "reset " << i << " left the old surface alive";
            EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
        }
        if (i % 10 == 0) {
            // The kept buffers and images serve the new context: both source
            // forms, through the YUV buffer and straight into the caller's.
            EXPECT_EQ(crop(job(100, 60, 300, 200)), 0) << "after reset " << i;
            EXPECT_EQ(crop(job(100, 60, 320, 200), true, true), 0) << "after reset " << i;
        }
    }
    EXPECT_GT(checkedContexts, 0) << "every new context had the old one's handle: nothing was checked";
}

}  // namespace
