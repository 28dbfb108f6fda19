// A mask with bit value 2 enables the one gated line; the service's answer is
// kept, so it is asked once.
#include <gtest/gtest.h>

#include "MaskScenario.h"

TEST(DebugMask, BitTwoEnablesTheWidthLine) {
    const testing_support::MaskScenario seen = testing_support::runMaskScenario("0x6");
    EXPECT_EQ(seen.lines, 2);
    EXPECT_EQ(seen.queries, 1u);
}
