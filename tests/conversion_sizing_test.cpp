// The readback through the engine's YUV buffer against a converter whose
// rows do not match that buffer's: the conversion is refused with 4 before
// the converter writes anything (the converter stand-in counts no refusal of
// its own), and the object's next crop of a shape both agree on succeeds.
// And the host's row alignment settings, refused where no device could have
// them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CropCheck.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "OverrunCheck.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

CropJob job(int dstW, int dstH) {
    const float w = static_cast<float>(dstW), h = static_cast<float>(dstH);
    return CropJob{160, 120, dstW, dstH, 0xFF202020u,
                   {{{10, 8, 60, 50}, {4, 2, w / 2, h / 2}},
                    {{64, 40, 90, 70}, {w / 3, h / 3, w / 2, h / 2}}},
                   true};
}

constexpr const char* kRefusedPrefix = "[RGBA2YUV] the converter would write ";

// YCrCb rows aligned to 3 or 7 pixels: a 128-pixel render target's YUV
// buffer gets stride 129 or 133, the converter an even pitch past it (130 or
// 134). Refused with 4, nothing written by the converter; a 96 x 64 crop on
// the same object then works (96 is a multiple of both rules), from bytes
// and from a buffer, with and without an output fd.
TEST(ConversionSizing, ARefusedConversionDoesNotStick) {
    for (const uint32_t ycrcb : {3u, 7u}) {
        for (const bool withFd : {false, true}) {
            SCOPED_TRACE("YCrCb rows aligned to " + std::to_string(ycrcb) +
                         (withFd ? ", with an fd" : ""));
            HostStrideAlignment alignment(32, ycrcb);
            ImageRetriever retriever;
            ASSERT_TRUE(retriever.createGPUEnvironment(false));
            LogCapture log;
            const long overruns = converterOverruns();
            ASSERT_EQ(cropAndCheck(retriever, job(96, 64), 1, false, withFd), 0) << log.dump();
            EXPECT_EQ(cropAndCheck(retriever, job(128, 64), 2, false, withFd), 4);
            EXPECT_EQ(log.countPrefix(kRefusedPrefix), 1) << log.dump();
            EXPECT_EQ(converterOverruns(), overruns) << "the converter was handed too little memory";
            EXPECT_EQ(cropAndCheck(retriever, job(96, 64), 3, false, withFd), 0) << log.dump();
            EXPECT_EQ(cropAndCheck(retriever, job(96, 64), 4, true, withFd), 0) << log.dump();
            EXPECT_EQ(cropAndCheck(retriever, job(128, 64), 5, true, withFd), 4);
            EXPECT_EQ(cropAndCheck(retriever, job(96, 48), 6, true, withFd), 0) << log.dump();
            EXPECT_EQ(converterOverruns(), overruns);
        }
    }
}

// A converter that pads its rows past the allocator's (128 against 32):
// refused before it writes, where it would have overrun the YUV buffer; the
// same object crops again once the converter follows the allocator.
TEST(ConversionSizing, AConverterThatPadsMoreIsRefusedBeforeItWrites) {
    HostStrideAlignment alignment(32, 32);
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    LogCapture log;
    const long overruns = converterOverruns();
    {
        ConverterPitch pitch(128);
        EXPECT_EQ(cropAndCheck(retriever, job(96, 63), 1), 4);
        EXPECT_EQ(log.countPrefix(std::string(kRefusedPrefix) + std::to_string(128 * (63 + 32)) +
                                  " bytes for 96 x 63, the YUV buffer holds " +
                                  std::to_string(96 * (63 + 32)) + " at stride 96"),
                  1)
            << log.dump();
    }
    EXPECT_EQ(converterOverruns(), overruns);
    EXPECT_EQ(cropAndCheck(retriever, job(96, 63), 2), 0) << log.dump();

    // One that does not say what it writes is not trusted with the buffer.
    ASSERT_EQ(converterFailNext("requirements", 1), 0);
    EXPECT_EQ(cropAndCheck(retriever, job(96, 63), 3), 4);
    EXPECT_EQ(log.count("[RGBA2YUV] the converter does not say what it writes for 96 x 63: not "
                        "converted"),
              1)
        << log.dump();
    EXPECT_EQ(cropAndCheck(retriever, job(96, 63), 4), 0) << log.dump();
}

// Run with VIZCROP_HOST_STRIDE_ALIGN or VIZCROP_HOST_STRIDE_ALIGN_YCRCB set
// to a value no device's allocator has (see CMakeLists.txt): the setting is
// refused once with a warning, buffers get the default rows, and crops of
// a shape the refused value would have made the converter refuse work.
TEST(ConversionSizing, AlignmentSettingsNoDeviceHasAreRefused) {
    const char* names[] = {"VIZCROP_HOST_STRIDE_ALIGN", "VIZCROP_HOST_STRIDE_ALIGN_YCRCB"};
    // The one setting of a value no device has; a valid one beside it (a run
    // with rows padded as a device pads them) stands.
    std::string set;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value) continue;
        const long number = std::strtol(value, nullptr, 10);
        const bool deviceHasIt = (number >= 2 && number <= 4096 && (number & (number - 1)) == 0) ||
                                 (number == 0 && std::string(name) == names[1]);
        if (!deviceHasIt) set = std::string(name) + "=" + value;
    }
    if (set.empty()) GTEST_SKIP() << "run by ctest with a setting no device has";
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        android::sp<android::GraphicBuffer> yuv =
            new android::GraphicBuffer(100, 8, HAL_PIXEL_FORMAT_YCrCb_420_SP, 0);
        android::sp<android::GraphicBuffer> rgba =
            new android::GraphicBuffer(100, 8, HAL_PIXEL_FORMAT_RGBA_8888, 0);
        EXPECT_EQ(yuv->getStride(), 128u);
        EXPECT_EQ(rgba->getStride(), 128u);
    }
    EXPECT_EQ(log.countPrefix(set + " refused: "), 1) << log.dump();
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    EXPECT_EQ(cropAndCheck(retriever, job(128, 64), 1), 0) << log.dump();
    EXPECT_EQ(cropAndCheck(retriever, job(96, 64), 2, true, true), 0) << log.dump();
    EXPECT_EQ(log.countPrefix(set + " refused: "), 1) << "read once";
}

}  // namespace
