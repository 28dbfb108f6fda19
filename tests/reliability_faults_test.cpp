// Faults from outside the engine: the colour-converter library missing or
// without its entry points, the converter refusing to open or to convert, an
// EGL image that cannot be made, a render target that is incomplete or cannot
// be allocated, a source buffer whose lock is refused. Each
// gives result 4 with the messages the wrapper and the engine fix, leaves the
// caller's output as it was (never an earlier crop's image), and the next
// call without the fault succeeds with correct output.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

// How the converter library is found when the wrapper opens it by name.
enum ConverterLoad { kFound, kMissing, kWithoutEntryPoints };
std::atomic<int> g_converterLoad{kFound};
std::atomic<int> g_converterOpens{0};

}  // namespace

// The program's dlopen comes first for every library of the process: it lets
// everything through except the converter's name while a test hides it, in
// which case the library is missing, or another library that has none of the
// converter's entry points is opened in its place.
extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    using Real = void* (*)(const char*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "dlopen"));
    if (file && std::strcmp(file, "libc2dcolorconvertgpu.so") == 0) {
        g_converterOpens.fetch_add(1);
        switch (g_converterLoad.load()) {
            case kMissing:
                return nullptr;
            case kWithoutEntryPoints:
                return real("libm.so.6", mode);
            default:
                break;
        }
    }
    return real(file, mode);
}

namespace {

constexpr uint8_t kUntouched = 0x5A;

struct Fault {
    const char* name;
    std::function<void(ImageRetriever&, const CropJob&, const std::vector<uint8_t>&)> arm;
    bool bufferSource;
    std::vector<std::string> printed;    // on standard output, in this order
    std::vector<std::string> logPrefixes;  // log lines that must appear
};

// The earlier good crop has a 64 x 48 source, the faulty one and the one
// after it a 96 x 64 source (a camera that changed its size), so the byte form
// makes its source buffer and image again for the faulty call. The output is
// 64 x 48 throughout.
CropJob earlierJob() {
    return CropJob{64, 48, 64, 48, 0xFF304050u,
                   {{{4, 2, 40, 36}, {2, 4, 50, 40}}, {{0, 0, 64, 48}, {40, 20, 20, 20}}}, true};
}
CropJob makeJob() {
    return CropJob{96, 64, 64, 48, 0xFF304050u,
                   {{{6, 2, 60, 50}, {2, 4, 50, 40}}, {{0, 0, 96, 64}, {40, 20, 20, 20}}}, true};
}

struct Outcome {
    int result;
    std::vector<uint8_t> output;
    std::string printed;
};

Outcome crop(ImageRetriever& retriever, CropJob job, const std::vector<uint8_t>& image, bool fromBuffer,
             bool withFd) {
    job.widenedSource = !fromBuffer;
    OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, withFd);
    std::memset(out.data(), kUntouched, out.size());
    std::vector<uint8_t> bytes = image;
    testing::internal::CaptureStdout();
    const int result = runCrop(retriever, job, bytes, fromBuffer, out);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.canaryIntact()) << "bytes after the output were written";
    return {result, std::vector<uint8_t>(out.data(), out.data() + out.size()), printed};
}

void expectMatches(const CropJob& j, bool fromBuffer, const std::vector<uint8_t>& image,
                   const std::vector<uint8_t>& output, const char* what) {
    CropJob job = j;
    job.widenedSource = !fromBuffer;
    const ReferenceImage expected = referenceCrop(job, image.data());
    const Difference d = compareNV21(expected, output.data(), job.dstWidth, job.dstHeight);
    EXPECT_TRUE(withinTolerance(d)) << what;
}

const std::string kInvalidConvert = "\n Invalid arguments omx_c2d_conv::convert";
const std::string kConversionFailed = "[RGBA2YUV] color conversion failed";

std::vector<Fault> faults() {
    auto none = [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) {};
    return {
        {"converter library missing",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) { g_converterLoad = kMissing; },
         false,
         {"\n omx_c2d_conv::init status error.", kInvalidConvert, "\n Destroy C2D instance\n Destroy C2D instance"},
         {kConversionFailed, "[doFaceCrop] the output could not be produced: RGBA2YUV failed"}},
        {"converter library without its entry points",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) { g_converterLoad = kWithoutEntryPoints; },
         false,
         {kInvalidConvert},
         {kConversionFailed}},
        {"converter refuses to open",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) { converterFailNext("create", 1); },
         false,
         {"\n mConvertOpen failed", kInvalidConvert},
         {kConversionFailed}},
        {"conversion fails",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) { converterFailNext("convert", 1); },
         true,
         {"\n Color convert status -1"},
         {kConversionFailed}},
        {"source image cannot be made",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) { android::host::failNextImages(1); },
         false,
         {},
         {"[createFaceBuffer] eglCreateImageKHR() failed. err=0x",
          "[doFaceCrop] the output could not be produced: createFaceBuffer failed"}},
        {"caller's buffer image cannot be made",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) { android::host::failNextImages(1); },
         true,
         {},
         {"[createFaceBuffer] eglCreateImageKHR() failed. err=0x",
          "[doFaceCrop] the output could not be produced: createFaceBuffer failed"}},
        {"render target image cannot be made, so the target is incomplete",
         [](ImageRetriever& retriever, const CropJob& job, const std::vector<uint8_t>& image) {
             // The source is in place already, so the next image made is the
             // render target's.
             std::vector<uint8_t> copy(image);
             RESOLUTIONDATA res{job.srcWidth, job.srcHeight};
             std::unique_ptr<unsigned char[]> widened(retriever._checkTexture(&res, copy.data()));
             retriever.createFaceBuffer(res.width, res.height, widened ? widened.get() : copy.data());
             android::host::failNextImages(1);
         },
         false,
         {},
         {"[createFBOBuffer] eglCreateImageKHR() failed. err=0x",
          "[createFBOBuffer] SetColorAttachment() ERROR, FBO not complete, status ",
          "[doFaceCrop] the output could not be produced: createFBOBuffer failed"}},
        // The allocator out of memory for the target: the crop gives 4, and
        // the next one of the same size must allocate again rather than keep
        // a target with no memory.
        {"render target allocation fails",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) {
             android::host::failNextAllocations(HAL_PIXEL_FORMAT_RGBA_8888, 1);
         },
         false,
         {},
         {"[createFBOBuffer] SetColorAttachment() ERROR, FBO not complete, status ",
          "[doFaceCrop] the output could not be produced: createFBOBuffer failed"}},
        // A refused lock gives no address: nothing may be written through it.
        {"source buffer lock refused",
         [](ImageRetriever&, const CropJob&, const std::vector<uint8_t>&) {
             android::host::failNextLocks(HAL_PIXEL_FORMAT_YCrCb_420_SP, 1);
         },
         false,
         {},
         {"[createFaceBuffer] lock failed (",
          "[doFaceCrop] the output could not be produced: createFaceBuffer failed"}},
        {"no fault", none, false, {"\n Color convert status 0"}, {}},
    };
}

class ExternalFaults : public testing::TestWithParam<bool> {
protected:
    void TearDown() override {
        g_converterLoad = kFound;
        android::host::failNextImages(0);
        android::host::failNextAllocations(0, 0);
        android::host::failNextLocks(0, 0);
        converterReset();
    }
};

TEST_P(ExternalFaults, Give4WithTheirMessagesAndTheNextCallSucceeds) {
    ASSERT_EQ(converterFailNext("create", 0), 0) << "the converter stand-in's hooks are missing";
    const bool withFd = GetParam();
    const std::vector<uint8_t> earlier = makeTestImage(64, 48, 1);
    const std::vector<uint8_t> image = makeTestImage(96, 64, 7);
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        const bool isFault = std::string(fault.name) != "no fault";
        // A fresh object that has made one good crop of another image, so a
        // failed crop has an earlier image at hand that it must not hand out.
        // (The render target row needs the target not to exist yet.)
        ImageRetriever retriever;
        ASSERT_TRUE(retriever.createGPUEnvironment(false));
        if (std::string(fault.name).find("render target") == std::string::npos) {
            const Outcome good = crop(retriever, earlierJob(), earlier, fault.bufferSource, withFd);
            ASSERT_EQ(good.result, 0);
        }

        LogCapture log;
        fault.arm(retriever, makeJob(), image);
        const Outcome faulty = crop(retriever, makeJob(), image, fault.bufferSource, withFd);
        g_converterLoad = kFound;
        android::host::failNextImages(0);
        android::host::failNextAllocations(0, 0);
        android::host::failNextLocks(0, 0);
        EXPECT_EQ(faulty.result, isFault ? 4 : 0) << log.dump() << faulty.printed;
        size_t at = 0;
        for (const std::string& text : fault.printed) {
            const size_t found = faulty.printed.find(text, at);
            EXPECT_NE(found, std::string::npos) << "missing on standard output: " << text << "\n" << faulty.printed;
            if (found != std::string::npos) at = found + text.size();
        }
        for (const std::string& prefix : fault.logPrefixes) {
            EXPECT_EQ(log.countPrefix(prefix), 1) << prefix << "\n" << log.dump();
        }
        if (isFault) {
            EXPECT_EQ(std::count(faulty.output.begin(), faulty.output.end(), kUntouched),
                      static_cast<ptrdiff_t>(faulty.output.size()))
                << "a failed crop wrote the caller's output";
        } else {
            expectMatches(makeJob(), fault.bufferSource, image, faulty.output, "no fault");
        }
        drainGlErrors();

        const Outcome next = crop(retriever, makeJob(), image, fault.bufferSource, withFd);
        EXPECT_EQ(next.result, 0) << next.printed;
        expectMatches(makeJob(), fault.bufferSource, image, next.output, "the call after the fault");
        EXPECT_TRUE(noGlErrorsPending());
    }
}

INSTANTIATE_TEST_SUITE_P(Readback, ExternalFaults, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "direct" : "through_yuv_buffer");
                         });

TEST(ExternalFaults, TheWrapperOpensTheLibraryByNameOnEveryConversion) {
    // The fault hook above only works if the wrapper really asks dlopen for
    // the converter each time; a cached handle would hide a missing library.
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    const int before = g_converterOpens.load();
    const std::vector<uint8_t> image = makeTestImage(96, 64);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(crop(retriever, makeJob(), image, false, false).result, 0);
    EXPECT_EQ(g_converterOpens.load() - before, 3);
}

}  // namespace
