// Frames near the GPU's 16384-pixel limit, one caller buffer after another,
// as a decoder hands them out: what the stand-ins keep of buffers that are
// gone is bounded in bytes, not only in count, so resident memory stays flat
// however large the frames. Each buffer here is 16384 or so by 480 pixels
// (30 MiB as RGBA texels), which keeps the run small enough for CI.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr int kH = 480, kOutW = 640, kOutH = 480;
// What the stand-ins may keep of let-go buffers (host/src/Backing.h), and
// one frame more: the latest is always kept.
constexpr uint64_t kKeptBound = uint64_t{64} << 20;

long residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

TEST(HugeFrames, BuffersNearTheSizeLimitOneAfterAnotherKeepMemoryFlat) {
    const int widths[] = {16384, 16352, 16320, 16288, 16256, 16224};
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    retriever.setViewport(kOutW, kOutH);
    std::vector<uint8_t> out(kOutW * kOutH * 3 / 2);
    std::vector<long> resident;
    uint64_t mostKept = 0;
    constexpr int kCrops = 18;
    for (int i = 0; i < kCrops; ++i) {
        const int w = widths[i % 6];
        std::vector<uint8_t> image = makeTestImage(w, kH, i);
        android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(image, w, kH);
        ROIDATA src{0, 0, static_cast<float>(w), kH}, dst{0, 0, kOutW, kOutH};
        ASSERT_EQ(retriever.doFaceCrop({w, kH}, &buffer, {kOutW, kOutH}, out.data(), -1, 1, &src,
                                       &dst),
                  0)
            << "crop " << i << " of a " << w << " x " << kH << " buffer";
        if (i == 0 || i == kCrops - 1) {
            const CropJob job{w, kH, kOutW, kOutH, 0xFF000000u, {{src, dst}}, false};
            const Difference d = compareNV21(referenceCrop(job, image.data()), out.data(), kOutW,
                                             kOutH);
            EXPECT_LE(std::max(d.maxLuma, d.maxChroma), 4) << "crop " << i << ": " << d.describe();
        }
        buffer.clear();
        mostKept = std::max(mostKept, android::host::stats().letGoBytes);
        resident.push_back(residentMiB());
    }
    EXPECT_LE(mostKept, kKeptBound) << "bytes kept of buffers that are gone";
    // Nothing piles up: the second half of the run peaks no more than three
    // frames above the first. (Peaks, since the heap and the driver hand
    // large blocks back and take them again from one crop to the next; on
    // softpipe, whose textures come from malloc, the heap keeps a frame or
    // two more for a while. A frame kept for every crop would show as ten.)
    const long warm = *std::max_element(resident.begin(), resident.begin() + kCrops / 2);
    const long last = *std::max_element(resident.begin() + kCrops / 2, resident.end());
    std::string curve;
    for (long r : resident) curve += std::to_string(r) + " ";
    std::printf("[ resident MiB after each crop ] %s\n", curve.c_str());
    EXPECT_LE(last - warm, 96) << "resident MiB after each crop: " << curve;
}

}  // namespace
