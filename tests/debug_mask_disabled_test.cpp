// Once the mask byte holds 0 the platform is not asked again and the gated
// line never appears.
#include <gtest/gtest.h>

#include "MaskScenario.h"

TEST(DebugMask, ZeroMaskKeepsTheWidthLineQuiet) {
    const testing_support::MaskScenario seen = testing_support::runMaskScenario("0");
    EXPECT_EQ(seen.lines, 0);
    EXPECT_EQ(seen.queries, 1u);
}
