// Buffers for end-to-end crops: guarded caller output memory,
// and a caller's graphic buffer holding a source image.
#pragma once

#include <ui/GraphicBuffer.h>
#include <vizcrop_host/HostPlatform.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CpuReference.h"
#include "GuardedMemory.h"
#include "ImageRetriever.h"

namespace testing_support {

// Caller output memory, zero-filled: guarded, and from a memfd when the
// direct path needs a file descriptor (the fd's size is then exactly the
// output's, as a device converter would check it).
using OutputBuffer = guarded_memory::GuardedMemory;

// A caller's graphic buffer holding the image, rows at the buffer's stride
// and 0xFF in each row's padding.
android::sp<android::GraphicBuffer> makeCallerBuffer(const std::vector<uint8_t>& nv21, int w, int h);
// A decoder's buffer of bufferW x bufferH: the w x h picture at its top
// left, the padding loud (white luma, chroma at its extremes), as whatever
// a decoder left there would be.
android::sp<android::GraphicBuffer> makePaddedCallerBuffer(const std::vector<uint8_t>& picture, int w,
                                                           int h, int bufferW, int bufferH);

// Rectangle arrays of a job, in the form doFaceCrop takes.
struct RectArrays {
    explicit RectArrays(const CropJob& job);
    std::vector<ROIDATA> src, dst;
    std::vector<float> angles;
    int count() const { return static_cast<int>(src.size()); }
};

// doFaceCrop or doTurnedFaceCrop, for tables that run both calls alike.
enum class CropCall { kUpright, kTurned };
const char* callName(CropCall call);  // "doFaceCrop", "doTurnedFaceCrop"

// One call with its arguments as given, any of them null: from bytes or from
// a caller's buffer. `angles` go to doTurnedFaceCrop only.
int callCrop(ImageRetriever& retriever, CropCall call, RESOLUTIONDATA srcRes, unsigned char* src,
             RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd, int count, ROIDATA* srcRois,
             const float* angles, ROIDATA* dstRois);
int callCrop(ImageRetriever& retriever, CropCall call, RESOLUTIONDATA srcRes,
             android::sp<android::GraphicBuffer>* src, RESOLUTIONDATA dstRes, unsigned char* dst,
             int dstFd, int count, ROIDATA* srcRois, const float* angles, ROIDATA* dstRois);

// Sets the background of `job`, then crops `image` into `out`: from the bytes
// themselves, or from a caller's graphic buffer filled with them. The
// viewport is the retriever's: unless a test has set one, each pass covers
// its widened output width by its output height.
int runCrop(ImageRetriever& retriever, const CropJob& job, std::vector<uint8_t>& image,
            bool fromBuffer, OutputBuffer& out);
// The same through doTurnedFaceCrop, each rectangle at its angle.
int runTurnedCrop(ImageRetriever& retriever, const CropJob& job, std::vector<uint8_t>& image,
                  bool fromBuffer, OutputBuffer& out);

// The converter stand-in's test hooks, found at run time like any symbol of
// the loaded converter library. -100 / -1 when the hooks are missing.
int converterFailNext(const char* operation, int count);
long converterCalls(const char* operation);
void converterReset();

// The allocator stand-in's row alignments for the scope, restored on exit:
// `pixels` for every format, and YCrCb buffers at `ycrcb` (0: the same as
// every other format, whatever VIZCROP_HOST_STRIDE_ALIGN_YCRCB says).
class HostStrideAlignment {
public:
    explicit HostStrideAlignment(uint32_t pixels, uint32_t ycrcb = 0)
        : m_general(android::host::setStrideAlignment(pixels)),
          m_ycrcb(android::host::setYCrCbStrideAlignment(ycrcb)) {}
    ~HostStrideAlignment() {
        android::host::setStrideAlignment(m_general);
        android::host::setYCrCbStrideAlignment(m_ycrcb);
    }
    HostStrideAlignment(const HostStrideAlignment&) = delete;
    HostStrideAlignment& operator=(const HostStrideAlignment&) = delete;

private:
    uint32_t m_general, m_ycrcb;
};

// The converter stand-in's pitch alignment for the scope: pixels, or 0 for
// its default, the allocator's YCrCb rule. Restored on exit. Tests that hand
// it memory of exactly an image at the width ask for 1.
class ConverterPitch {
public:
    explicit ConverterPitch(int pixels);
    ~ConverterPitch();
    ConverterPitch(const ConverterPitch&) = delete;
    ConverterPitch& operator=(const ConverterPitch&) = delete;

private:
    int m_previous = -1;
};

}  // namespace testing_support
