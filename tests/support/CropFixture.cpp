/*
 * Makes the GPU environment before each test, whose body gtest skips if that fails, and disarms
 * host faults afterwards.
 */
#include "CropFixture.h"

#include <vizcrop_host/HostPlatform.h>

#include "TestSupport.h"

namespace testing_support {

void CropFixture::SetUp() {
    ASSERT_TRUE(m_retriever.createGPUEnvironment(false));
}

void CropFixture::TearDown() {
    EXPECT_TRUE(noGlErrorsPending());
    android::host::failNextImages(0);
    android::host::failNextAllocations(0, 0);
    android::host::failNextLocks(0, 0);
}

}  // namespace testing_support
