#include "CropCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"

namespace testing_support {

int cropAndCheck(ImageRetriever& retriever, int seed) {
    constexpr int kMaxError = 4;
    const float shift = static_cast<float>(seed % 5);
    const CropJob job{96, 64, 64, 48, 0xFF204060u,
                      {{{8 + shift, 4, 48, 40}, {2, 4 + shift, 30, 40}},
                       {{40, 20, 56, 44}, {34, 6, 28, 36}}},
                      true};
    const std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight, seed);
    std::vector<uint8_t> bytes = image;
    OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, false);
    const int result = runCrop(retriever, job, bytes, false, out);
    EXPECT_TRUE(out.canaryIntact());
    if (result == 0) {
        const std::vector<uint8_t> expected = referenceCrop(job, image.data());
        const Difference d = compareNV21(expected.data(), out.data(), job.dstWidth, job.dstHeight);
        EXPECT_LE(std::max(d.maxLuma, d.maxChroma), kMaxError) << "seed " << seed << ": " << d.describe();
    }
    return result;
}

}  // namespace testing_support
