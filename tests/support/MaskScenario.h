// Two crops with a 300-wide output (which takes the row-copy readback, where
// the mask-gated line sits), with the mask service answering `mask`.
#pragma once

#include <zorvlog/zorvlog.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

namespace testing_support {

struct MaskScenario {
    int lines = 0;           // "[RGBA2YUV] yuvW(300), _yuvW(320)" lines logged
    unsigned queries = 0;    // times the service was asked
};

inline MaskScenario runMaskScenario(const char* mask) {
    setenv("ZORVLOG_MASK_libImageRetriever", mask, 1);
    const unsigned before = __zorvlog_query_count();
    MaskScenario seen;
    ImageRetriever retriever;
    if (!retriever.createGPUEnvironment(false)) return seen;
    std::vector<uint8_t> source = makeTestImage(64, 64);
    std::vector<uint8_t> out(300 * 40 * 3 / 2);
    ROIDATA srcRoi{0, 0, 64, 64}, dstRoi{0, 0, 40, 40};
    retriever.setViewport(320, 40);
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        retriever.doFaceCrop({64, 64}, source.data(), {300, 40}, out.data(), -1, 1, &srcRoi, &dstRoi);
    }
    seen.lines = log.count("[RGBA2YUV] yuvW(300), _yuvW(320)");
    seen.queries = __zorvlog_query_count() - before;
    return seen;
}

}  // namespace testing_support
