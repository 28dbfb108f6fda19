// One crop of a small fixed job through runCrop, checked against the CPU
// reference when it succeeds: for tests about lifetimes, threads and
// processes, where the image only has to be right.
#pragma once

#include "ImageRetriever.h"

namespace testing_support {

// Crops a 96 x 64 test image (chosen by `seed`) from bytes into a 64 x 48
// output with two rectangles. Returns the result code; a wrong image is a
// test failure.
int cropAndCheck(ImageRetriever& retriever, int seed = 0);

}  // namespace testing_support
