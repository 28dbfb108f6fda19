/*
 * Runs a crop and judges its output against the CPU reference. The longer cropAndCheck sends a
 * seeded test image through runCrop, then passes the output to referenceCrop and compareNV21,
 * whose Difference withinTolerance turns into a pass or a failure. The shorter one builds a fixed
 * job and calls the longer.
 */
#include "CropCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CropSupport.h"

namespace testing_support {

testing::AssertionResult withinTolerance(const Difference& d) {
    if (std::max(d.maxLuma, d.maxChroma) <= kMaxSampleError) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "a sample is off by more than " << kMaxSampleError << ": "
                                       << d.describe();
}

testing::AssertionResult withinMeanTolerance(const Difference& d) {
    // Strictly below: a mean equal to the bound fails, whereas withinTolerance accepts a sample
    // error equal to its limit.
    if (d.meanLuma < kMaxMeanSampleError && d.meanChroma < kMaxMeanSampleError) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the mean error is not below " << kMaxMeanSampleError
                                       << ": " << d.describe();
}

int cropAndCheck(ImageRetriever& retriever, CropJob job, int seed, bool fromBuffer, bool withFd) {
    job.widenedSource = !fromBuffer;
    const std::vector<uint8_t> image = makeTestImage(job.srcWidth, job.srcHeight, seed);
    // runCrop takes a mutable vector, so it gets a copy and the reference is computed from the
    // untouched image.
    std::vector<uint8_t> bytes = image;
    OutputBuffer out(static_cast<size_t>(job.dstWidth) * job.dstHeight * 3 / 2, withFd);
    const int result = runCrop(retriever, job, bytes, fromBuffer, out);
    EXPECT_TRUE(out.canaryIntact()) << "bytes after the output buffer were written";
    if (result == 0) {
        const ReferenceImage expected = referenceCrop(job, image.data());
        const Difference d = compareNV21(expected, out.data(), job.dstWidth, job.dstHeight);
        EXPECT_TRUE(withinTolerance(d))
            << job.srcWidth << "x" << job.srcHeight << " -> " << job.dstWidth << "x" << job.dstHeight
            << (fromBuffer ? " from a buffer" : " from bytes") << ", seed " << seed;
    }
    return result;
}

int cropAndCheck(ImageRetriever& retriever, int seed) {
    // Seed 9 gives shift 4: the first output rectangle then ends at row 4 + 4 + 40 = 48, exactly
    // the output's height.
    const float shift = static_cast<float>(seed % 5);
    const CropJob job{96, 64, 64, 48, 0xFF204060u,
                      {{{8 + shift, 4, 48, 40}, {2, 4 + shift, 30, 40}},
                       {{40, 20, 56, 44}, {34, 6, 28, 36}}},
                      true};
    return cropAndCheck(retriever, job, seed);
}

}  // namespace testing_support
