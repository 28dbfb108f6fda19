// The fixture of the crop tests: a retriever whose GPU environment is made,
// current on the test's thread. The tear-down fails the test for every GL
// error left pending, by name, and cancels the host's armed faults, so no
// test leaves a failure behind for the next.
#pragma once

#include <gtest/gtest.h>

#include "ImageRetriever.h"

namespace testing_support {

class CropFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ImageRetriever m_retriever;
};

// The same for a table of cases.
template <typename Param>
class CropFixtureWithParam : public CropFixture, public testing::WithParamInterface<Param> {};

}  // namespace testing_support
