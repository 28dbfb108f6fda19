/*
 * Sets up crop calls for the tests and reaches the converter library's test hooks. A job goes from
 * runCrop or runTurnedCrop to runEither, which lays out its rectangles as arrays and picks the
 * byte or the buffer form; callCrop then picks the upright or the turned method. The converter
 * functions look their hooks up by name with dlsym at each use, so the tests need no link-time
 * dependency on them.
 */
#include "CropSupport.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace testing_support {
android::sp<android::GraphicBuffer> makeCallerBuffer(const std::vector<uint8_t>& nv21, int w, int h) {
    android::sp<android::GraphicBuffer> buffer = new android::GraphicBuffer(
        static_cast<uint32_t>(w), static_cast<uint32_t>(h), HAL_PIXEL_FORMAT_YCrCb_420_SP,
        GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
    void* address = nullptr;
    buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address);
    auto* memory = static_cast<uint8_t*>(address);
    // The stride counts pixels, which equals bytes here because a luma sample, like each half of a
    // V, U pair, takes one byte.
    const size_t stride = buffer->getStride();
    // The fill must come before the row copies. It leaves 0xFF in the bytes between w and the
    // stride, so a crop that samples the padding shows it.
    std::memset(memory, 0xFF, buffer->byteSize());
    // The h luma rows are followed directly by h / 2 interleaved chroma rows of the same width;
    // for h = 48 that makes 72 rows.
    for (int row = 0; row < h + h / 2; ++row) {
        std::memcpy(memory + row * stride, nv21.data() + static_cast<size_t>(row) * w,
                    static_cast<size_t>(w));
    }
    buffer->unlock();
    return buffer;
}

// Puts the picture in the top-left corner of a larger buffer. The picture must fit, w <= bufferW
// and h <= bufferH, as the row copies do not clip.
android::sp<android::GraphicBuffer> makePaddedCallerBuffer(const std::vector<uint8_t>& picture, int w,
                                                           int h, int bufferW, int bufferH) {
    std::vector<uint8_t> padded(static_cast<size_t>(bufferW) * bufferH * 3 / 2, 0xFF);
    // Chroma starts after the buffer's luma rows, not the picture's: a 64 x 48 picture in a 96 x
    // 64 buffer has its chroma moved from byte 3072 to byte 6144.
    uint8_t* chroma = padded.data() + static_cast<size_t>(bufferW) * bufferH;
    // Outside the picture V is 0xFF and U is 0, a strong colour cast that makes any sampling
    // beyond the picture visible in chroma too.
    for (size_t i = 0; i < static_cast<size_t>(bufferW) * bufferH / 2; ++i) chroma[i] = i % 2 ? 0 : 0xFF;
    for (int row = 0; row < h; ++row) {
        std::memcpy(padded.data() + static_cast<size_t>(row) * bufferW,
                    picture.data() + static_cast<size_t>(row) * w, static_cast<size_t>(w));
    }
    const uint8_t* pictureChroma = picture.data() + static_cast<size_t>(w) * h;
    for (int row = 0; row < h / 2; ++row) {
        std::memcpy(chroma + static_cast<size_t>(row) * bufferW,
                    pictureChroma + static_cast<size_t>(row) * w, static_cast<size_t>(w));
    }
    return makeCallerBuffer(padded, bufferW, bufferH);
}

// Splits the pairs into parallel arrays, as the crop methods take them; index i in all three
// belongs to the job's rectangle i, which keeps the drawing order.
RectArrays::RectArrays(const CropJob& job) {
    for (const RectPair& pair : job.rects) {
        src.push_back(pair.src);
        dst.push_back(pair.dst);
        angles.push_back(pair.angle);
    }
}

const char* callName(CropCall call) {
    return call == CropCall::kTurned ? "doTurnedFaceCrop" : "doFaceCrop";
}

// The angles are passed on only for a turned crop; an upright one ignores them, so the same
// arguments serve both.
int callCrop(ImageRetriever& retriever, CropCall call, RESOLUTIONDATA srcRes, unsigned char* src,
             RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd, int count, ROIDATA* srcRois,
             const float* angles, ROIDATA* dstRois) {
    if (call == CropCall::kTurned) {
        return retriever.doTurnedFaceCrop(srcRes, src, dstRes, dst, dstFd, count, srcRois, angles,
                                          dstRois);
    }
    return retriever.doFaceCrop(srcRes, src, dstRes, dst, dstFd, count, srcRois, dstRois);
}

int callCrop(ImageRetriever& retriever, CropCall call, RESOLUTIONDATA srcRes,
             android::sp<android::GraphicBuffer>* src, RESOLUTIONDATA dstRes, unsigned char* dst,
             int dstFd, int count, ROIDATA* srcRois, const float* angles, ROIDATA* dstRois) {
    if (call == CropCall::kTurned) {
        return retriever.doTurnedFaceCrop(srcRes, src, dstRes, dst, dstFd, count, srcRois, angles,
                                          dstRois);
    }
    return retriever.doFaceCrop(srcRes, src, dstRes, dst, dstFd, count, srcRois, dstRois);
}

namespace {

// doFaceCrop, or doTurnedFaceCrop with the job's angles, set up alike.
int runEither(ImageRetriever& retriever, const CropJob& job, std::vector<uint8_t>& image,
              bool fromBuffer, OutputBuffer& out, CropCall call) {
    RectArrays rects(job);
    // Neither crop method takes the background as an argument, so it has to be set on the
    // retriever before the call.
    retriever.setBackgroundColor(static_cast<int>(job.background));
    const RESOLUTIONDATA srcRes{job.srcWidth, job.srcHeight}, dstRes{job.dstWidth, job.dstHeight};
    if (fromBuffer) {
        // This local reference keeps the buffer alive until the crop call has returned.
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(image, job.srcWidth, job.srcHeight);
        return callCrop(retriever, call, srcRes, &buffer, dstRes, out.data(), out.fd(), rects.count(),
                        rects.src.data(), rects.angles.data(), rects.dst.data());
    }
    return callCrop(retriever, call, srcRes, image.data(), dstRes, out.data(), out.fd(), rects.count(),
                    rects.src.data(), rects.angles.data(), rects.dst.data());
}

}  // namespace

int runCrop(ImageRetriever& retriever, const CropJob& job, std::vector<uint8_t>& image,
            bool fromBuffer, OutputBuffer& out) {
    return runEither(retriever, job, image, fromBuffer, out, CropCall::kUpright);
}

int runTurnedCrop(ImageRetriever& retriever, const CropJob& job, std::vector<uint8_t>& image,
                  bool fromBuffer, OutputBuffer& out) {
    return runEither(retriever, job, image, fromBuffer, out, CropCall::kTurned);
}

int converterFailNext(const char* operation, int count) {
    using Hook = int (*)(const char*, int);
    auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_fail_next"));
    // Without the hook the result is -100, which tells a missing hook from the hook's own answer.
    return hook ? hook(operation, count) : -100;
}

long converterCalls(const char* operation) {
    using Hook = long (*)(const char*);
    auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_calls"));
    // Here -1 stands for a missing hook, so that it is not mistaken for a count of zero calls.
    return hook ? hook(operation) : -1;
}

void converterReset() {
    using Hook = void (*)();
    if (auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_reset"))) hook();
}

namespace {
using SetPitch = int (*)(int);
SetPitch pitchSetter() {
    return reinterpret_cast<SetPitch>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_set_pitch_alignment"));
}
}  // namespace

ConverterPitch::ConverterPitch(int pixels) {
    // Throwing keeps a test from running on with the pitch unchanged; the destructor does not run
    // after a throwing constructor, so nothing is restored.
    if (!pitchSetter()) throw std::runtime_error("the converter library has no pitch hook");
    m_previous = pitchSetter()(pixels);
}

ConverterPitch::~ConverterPitch() {
    // The value the hook returned at construction goes back in, unless it was negative, so nested
    // objects undo their changes in reverse order.
    if (pitchSetter() && m_previous >= 0) pitchSetter()(m_previous);
}

}  // namespace testing_support
