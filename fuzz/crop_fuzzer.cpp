// Fuzzes doFaceCrop and doTurnedFaceCrop (each rectangle at an angle of its
// own) end to end on the GPU (Mesa's llvmpipe) with small images: sizes,
// rectangles and angles (any bit pattern, NaN and infinity included), counts,
// null pointers, both source forms and both readback paths, on one
// object whose resources follow the changing sizes. Checked on every input:
// the result code; the source read only within its bytes and the output
// written only within its own (both end at an inaccessible page, the output
// has canaries in front); a failed call leaves the output as it was. Inputs
// whose rectangles are whole pixels inside the images are also compared with
// the CPU reference of the crop.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"
#include "FuzzSupport.h"
#include "ImageRetriever.h"

using testing_support::CropJob;
using testing_support::RectPair;
using vizcrop_fuzz::Guarded;

namespace {

constexpr int kMaxSide = 96;
constexpr uint8_t kUntouched = 0x5A;

ImageRetriever* g_retriever = nullptr;
GLint g_maxTextureSize = 0;
// What the inputs came to, printed when the run ends.
long g_results[6] = {}, g_compared = 0;

void printTally() {
    std::fprintf(stderr, "crop fuzzer: results 0: %ld, 1: %ld, 2: %ld, 5: %ld; compared with the reference: %ld\n",
                 g_results[0], g_results[1], g_results[2], g_results[5], g_compared);
}

float anyFloat(FuzzedDataProvider& in) {
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A size that is either ordinary or anything at all.
int side(FuzzedDataProvider& in, bool ordinary) {
    return ordinary ? in.ConsumeIntegralInRange(1, kMaxSide) : in.ConsumeIntegral<int>();
}

bool valid(RESOLUTIONDATA res) {
    if (res.width < 1 || res.height < 1) return false;
    const int64_t widened = (res.width & 31) ? (int64_t{res.width} / 32) * 32 + 32 : res.width;
    return widened <= g_maxTextureSize && res.height <= g_maxTextureSize &&
           widened * res.height * 4 <= INT32_MAX;
}

// A whole-pixel rectangle inside an image of `w` x `h`.
ROIDATA wholeRect(FuzzedDataProvider& in, int w, int h) {
    const int x = in.ConsumeIntegralInRange(0, w - 1), y = in.ConsumeIntegralInRange(0, h - 1);
    const int rw = in.ConsumeIntegralInRange(1, w - x), rh = in.ConsumeIntegralInRange(1, h - y);
    return ROIDATA{float(x), float(y), float(rw), float(rh)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_retriever = new ImageRetriever();
    if (!g_retriever->createGPUEnvironment(false)) {
        std::fprintf(stderr, "no GPU environment\n");
        std::abort();
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_maxTextureSize);
    std::atexit(printTally);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vizcrop_fuzz::OverrunCheck overruns;
    FuzzedDataProvider in(data, size);
    const bool fromBuffer = in.ConsumeBool();
    const bool withFd = in.ConsumeBool();
    const bool ordinarySizes = in.ConsumeIntegralInRange(0, 15) != 0;
    const bool wholeRects = ordinarySizes && in.ConsumeBool();
    const int nulls = in.ConsumeIntegralInRange(0, 31);  // 0 to 3 make one pointer null
    const RESOLUTIONDATA srcRes{side(in, ordinarySizes), side(in, ordinarySizes)};
    const RESOLUTIONDATA dstRes{side(in, ordinarySizes), side(in, ordinarySizes)};
    const int count = in.ConsumeIntegralInRange(-1, 6);
    const uint32_t background = in.ConsumeIntegral<uint32_t>() | 0xFF000000u;
    // doTurnedFaceCrop instead, each rectangle at an angle of its own.
    const bool turned = in.ConsumeBool();

    std::vector<RectPair> rects(std::max(count, 0));
    for (RectPair& pair : rects) {
        if (wholeRects) {
            pair.src = wholeRect(in, srcRes.width, srcRes.height);
            pair.dst = wholeRect(in, dstRes.width, dstRes.height);
        } else {
            pair.src = {anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in)};
            pair.dst = {anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in)};
        }
        if (turned) {
            pair.angle = wholeRects ? in.ConsumeFloatingPointInRange(-720.0f, 720.0f) : anyFloat(in);
        }
    }
    std::vector<ROIDATA> srcRois, dstRois;
    std::vector<float> angles;
    for (const RectPair& pair : rects) {
        srcRois.push_back(pair.src);
        dstRois.push_back(pair.dst);
        angles.push_back(pair.angle);
    }
    if (rects.empty()) srcRois.resize(1), dstRois.resize(1), angles.resize(1);

    const bool sizesValid = valid(srcRes) && valid(dstRes);
    const int expected = (nulls == 0 || nulls == 1) ? 1 : (count < 1 || nulls == 2 || nulls == 3) ? 2
                         : !sizesValid ? 5 : 0;

    // The images exist only for sizes the pipeline takes; other calls get
    // pointers to an inaccessible page.
    const int sw = sizesValid ? srcRes.width : 0, sh = sizesValid ? srcRes.height : 0;
    const int dw = sizesValid ? dstRes.width : 0, dh = sizesValid ? dstRes.height : 0;
    std::vector<uint8_t> image(vizcrop_fuzz::yuvBytes(sw, sh), 0xFF);
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
    // Whole rows only: an odd height's half chroma row stays 0xFF, as the
    // reference takes it to be.
    const size_t whole = static_cast<size_t>(sw) * (sh + sh / 2);
    for (size_t i = 0; i < whole; ++i) {
        image[i] = bytes.empty() ? static_cast<uint8_t>(i * 13) : bytes[i % bytes.size()];
    }
    Guarded source(image.size());
    std::copy(image.begin(), image.end(), source.data());
    android::sp<android::GraphicBuffer> buffer;
    if (fromBuffer) {
        buffer = sizesValid ? testing_support::makeCallerBuffer(image, sw, sh)
                            : new android::GraphicBuffer(8, 8, HAL_PIXEL_FORMAT_YCrCb_420_SP,
                                                         GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
    }

    Guarded out(vizcrop_fuzz::yuvBytes(dw, dh), withFd);
    std::memset(out.data(), kUntouched, out.size());
    const int fd = out.fd();

    // Rectangles keep their pixels with the widened output width as the
    // viewport; other inputs pick any viewport.
    g_retriever->setViewport(testing_support::widen32(dw), dh);
    g_retriever->setBackgroundColor(static_cast<int>(background));

    unsigned char* dst = nulls == 1 ? nullptr : out.data();
    ROIDATA* s = nulls == 2 ? nullptr : srcRois.data();
    ROIDATA* d = nulls == 3 ? nullptr : dstRois.data();
    int result;
    if (turned && fromBuffer) {
        result = g_retriever->doTurnedFaceCrop(srcRes, nulls == 0 ? nullptr : &buffer, dstRes, dst, fd, count,
                                               s, angles.data(), d);
    } else if (turned) {
        result = g_retriever->doTurnedFaceCrop(srcRes, nulls == 0 ? nullptr : source.data(), dstRes, dst, fd,
                                               count, s, angles.data(), d);
    } else if (fromBuffer) {
        result = g_retriever->doFaceCrop(srcRes, nulls == 0 ? nullptr : &buffer, dstRes, dst, fd, count, s, d);
    } else {
        result = g_retriever->doFaceCrop(srcRes, nulls == 0 ? nullptr : source.data(), dstRes, dst, fd, count,
                                         s, d);
    }
    while (glGetError() != GL_NO_ERROR) {
    }

    FUZZ_CHECK(result == expected, "result %d, expected %d (source %d x %d, output %d x %d, count %d)", result,
               expected, srcRes.width, srcRes.height, dstRes.width, dstRes.height, count);
    if (result >= 0 && result <= 5) ++g_results[result];
    FUZZ_CHECK(out.canaryIntact(), "written before the output");
    FUZZ_CHECK(std::equal(image.begin(), image.end(), source.data()), "the source was changed");
    if (result != 0) {
        FUZZ_CHECK(std::all_of(out.data(), out.data() + out.size(), [](uint8_t b) { return b == kUntouched; }),
                   "a failed call wrote the output");
        return 0;
    }
    if (!wholeRects) return 0;

    ++g_compared;
    CropJob job{sw, sh, dw, dh, background, rects, !fromBuffer};
    const testing_support::ReferenceImage reference = testing_support::referenceCrop(job, image.data());
    const testing_support::Difference diff = testing_support::compareNV21(reference, out.data(), dw, dh);
    FUZZ_CHECK(std::max(diff.maxLuma, diff.maxChroma) <= testing_support::kMaxSampleError, "%d x %d to %d x %d, %d rectangles%s: %s", sw,
               sh, dw, dh, count, fromBuffer ? " from a buffer" : "", diff.describe().c_str());
    return 0;
}
