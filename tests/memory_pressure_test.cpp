// Running out of memory is an answer, not the end of the process: crops whose
// allocations are sized by the caller's input (a 4001 x 3000 source, a
// million rectangles) get 4 with nothing written when the memory runs out,
// and the same object crops again once there is memory. Each case runs in a
// child of its own under an address-space limit a little above what the
// child maps once its GL is up; today they end in std::terminate. So do the
// stand-ins' conversion threads when the system cannot start them.
//
// Not under AddressSanitizer, whose allocator reserves far more address space
// than any limit here allows; not under the emulator, which does not apply an
// address-space limit to the program it runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CpuReference.h"
#include "CropCheck.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr uint8_t kUntouched = 0x5A;

bool untouched(const std::vector<uint8_t>& out) {
    for (uint8_t byte : out) {
        if (byte != kUntouched) return false;
    }
    return true;
}

// Why an address-space limit cannot be tested here, or null.
const char* noLimitHere() {
    if (kAddressSanitizer) return "AddressSanitizer's allocator cannot run under an address-space limit";
#ifdef VIZCROP_EMULATED
    return "the emulator does not apply an address-space limit to the program it runs";
#else
    return nullptr;
#endif
}

// What one crop under a limit gave.
struct Outcome {
    int headroomMiB;
    ChildResult child;
};

// Runs `crop` in a child under a limit of `headroomMiB` above what the child
// maps after `prepare`; the child exits 0 when the crop gave 0 (10 when it
// gave 4) with the checks in `crop` passing, then crops again without the
// limit.
template <typename Prepare, typename Crop>
Outcome underLimit(int headroomMiB, Prepare prepare, Crop crop) {
    Outcome outcome{headroomMiB, {}};
    outcome.child = runInChild([&] {
        ImageRetriever retriever;
        ASSERT_TRUE(retriever.createGPUEnvironment(false));
        ASSERT_EQ(cropAndCheck(retriever, 1), 0);  // the shaders are built before the limit
        prepare();
        ASSERT_TRUE(limitAddressSpace(static_cast<size_t>(headroomMiB) << 20));
        const int result = crop(retriever);
        liftAddressSpaceLimit();
        EXPECT_TRUE(result == 0 || result == 4) << "result " << result;
        // The object is still usable.
        EXPECT_EQ(cropAndCheck(retriever, 2), 0);
        std::fflush(nullptr);
        if (!testing::Test::HasFailure() && result == 4) _exit(10);
    });
    return outcome;
}

void expectSomeRanOutAndNoneDied(const std::vector<Outcome>& outcomes) {
    int ranOut = 0;
    for (const Outcome& o : outcomes) {
        const bool done = o.child.exited && (o.child.code == 0 || o.child.code == 10);
        EXPECT_TRUE(done) << "headroom " << o.headroomMiB << " MiB: " << o.child.describe();
        ranOut += o.child.exited && o.child.code == 10;
        std::cout << "[ memory ] headroom " << o.headroomMiB << " MiB: "
                  << (o.child.exited && o.child.code == 10 ? "4" : o.child.exited && o.child.code == 0 ? "0" : o.child.describe())
                  << "\n";
    }
    EXPECT_GT(ranOut, 0) << "no limit made the crop run out of memory";
}

TEST(MemoryPressure, LargeSourceRunsOutInto4AndTheObjectCropsAgain) {
    if (const char* why = noLimitHere()) GTEST_SKIP() << why;
    constexpr int kW = 4001, kH = 3000;
    static std::vector<uint8_t> image, out;
    std::vector<Outcome> outcomes;
    for (int headroom : {8, 16, 24, 32, 48, 64, 96, 128, 192, 256}) {
        outcomes.push_back(underLimit(
            headroom,
            [] {
                image = makeTestImage(kW, kH);
                out.assign(640 * 480 * 3 / 2, kUntouched);
            },
            [](ImageRetriever& retriever) {
                ROIDATA src{3000, 2000, 1001, 1000}, dst{0, 0, 640, 480};
                const int result = retriever.doFaceCrop({kW, kH}, image.data(), {640, 480},
                                                        out.data(), -1, 1, &src, &dst);
                if (result == 4) {
                    EXPECT_TRUE(untouched(out)) << "a crop that gave 4 wrote the output";
                }
                return result;
            }));
    }
    expectSomeRanOutAndNoneDied(outcomes);
}

TEST(MemoryPressure, MillionRectanglesRunOutInto4AndTheObjectCropsAgain) {
    if (const char* why = noLimitHere()) GTEST_SKIP() << why;
    constexpr int kCount = 1000000;
    static std::vector<ROIDATA> src, dst;
    static std::vector<uint8_t> image, out;
    std::vector<Outcome> outcomes;
    for (int headroom : {4, 16, 32, 64}) {
        outcomes.push_back(underLimit(
            headroom,
            [] {
                src.assign(kCount, ROIDATA{8, 8, 32, 32});
                dst.assign(kCount, ROIDATA{0, 0, 64, 48});
                image = makeTestImage(96, 64);
                out.assign(64 * 48 * 3 / 2, kUntouched);
            },
            [](ImageRetriever& retriever) {
                const int result = retriever.doFaceCrop({96, 64}, image.data(), {64, 48}, out.data(),
                                                        -1, kCount, src.data(), dst.data());
                if (result == 4) {
                    EXPECT_TRUE(untouched(out)) << "a crop that gave 4 wrote the output";
                }
                return result;
            }));
    }
    expectSomeRanOutAndNoneDied(outcomes);
}

// The stand-ins' conversion threads start on first use; where the system
// cannot start one (no memory for its stack), the work is done without it.
TEST(MemoryPressure, StripeThreadsThatCannotStartLeaveTheWorkToTheCaller) {
    if (const char* why = noLimitHere()) GTEST_SKIP() << why;
    const ChildResult child = runInChild([] {
        ASSERT_TRUE(limitAddressSpace(size_t{2} << 20));
        std::vector<int> rows(4096, 0);
        android::host::forEachStripe(4096, 2, 1, [&](int first, int end) {
            for (int row = first; row < end; ++row) ++rows[static_cast<size_t>(row)];
        });
        liftAddressSpaceLimit();
        for (size_t row = 0; row < rows.size(); ++row) {
            ASSERT_EQ(rows[row], 1) << "row " << row;
        }
    });
    EXPECT_TRUE(child.clean()) << child.describe();
}

}  // namespace
