// One crop through runCrop, checked against the CPU reference when it
// succeeds: for tests where the image only has to be right (lifetimes,
// threads, processes, result codes).
#pragma once

#include <gtest/gtest.h>

#include "CpuReference.h"
#include "ImageRetriever.h"

namespace testing_support {

// Success when no sample is further from the reference than kMaxSampleError;
// the failure describes the difference.
testing::AssertionResult withinTolerance(const Difference& d);
// The same for the mean error of luma and of chroma (kMaxMeanSampleError).
testing::AssertionResult withinMeanTolerance(const Difference& d);

// Crops a test image chosen by `seed` into `job`'s output, from bytes or from
// a caller's buffer, with or without an output fd, and returns the result
// code. job.widenedSource is set from the form. A wrong image, or a write past
// the output, is a test failure.
int cropAndCheck(ImageRetriever& retriever, CropJob job, int seed, bool fromBuffer = false,
                 bool withFd = false);

// The same for a small fixed job: a 96 x 64 source into a 64 x 48 output
// with two rectangles, from bytes.
int cropAndCheck(ImageRetriever& retriever, int seed = 0);

}  // namespace testing_support
