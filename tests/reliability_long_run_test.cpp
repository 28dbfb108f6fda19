// A long run: 10,000 crops in one object with rectangles that change on every
// call, over both readback paths. Resident memory stays flat after the first
// 100 crops, the object makes its GPU resources once and keeps the same GL
// names, and the output is still correct at the end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <android/log.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "Sanitizers.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

constexpr int kMaxError = 4;
constexpr int kCrops = 10000;
constexpr int kWarmUp = 100;
// What a run may grow by after its warm-up: well below what a leak of even a
// few bytes per crop adds up to over 9,900 crops, well above page noise.
constexpr long kMaxGrowthKiB = 512;

long residentKiB() {
#ifdef VIZCROP_EMULATED
    // Under the emulator /proc/self/statm describes the emulator, whose
    // translated code grows as new paths run; the heap is the program's own.
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#else
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// Counts the INFO lines that announce new GPU resources, without keeping any
// line: a capture that stored 10,000 crops' lines would be the growth seen.
std::atomic<int> g_resourceLines{0};
void countResourceLines(const __android_log_message* message) {
    static const char* const kPrefixes[] = {"[createFaceBuffer]", "[createFBOBuffer]",
                                            "[RGBA2YUV] Create graphic buffer for use"};
    for (const char* prefix : kPrefixes) {
        if (std::strncmp(message->message, prefix, std::strlen(prefix)) == 0) ++g_resourceLines;
    }
}

// Standard output goes nowhere while it lives (the converter wrapper prints
// on every conversion).
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

struct LiveNames {
    int textures = 0, framebuffers = 0, programs = 0;
    bool operator==(const LiveNames& o) const {
        return textures == o.textures && framebuffers == o.framebuffers && programs == o.programs;
    }
};

// In the object's context, current on this thread after its crop. GL hands
// out ever larger names, so every name up to the next one is looked at.
LiveNames liveNames() {
    GLuint next = 0;
    glGenTextures(1, &next);
    glDeleteTextures(1, &next);
    LiveNames names;
    for (GLuint name = 1; name <= next + 64; ++name) {
        names.textures += glIsTexture(name) == GL_TRUE;
        names.framebuffers += glIsFramebuffer(name) == GL_TRUE;
        names.programs += glIsProgram(name) == GL_TRUE;
    }
    return names;
}

std::ostream& operator<<(std::ostream& os, const LiveNames& n) {
    return os << n.textures << " textures, " << n.framebuffers << " framebuffers, " << n.programs
              << " programs";
}

// One to four rectangle pairs inside (and a little past) the images.
std::vector<RectPair> randomRects(std::mt19937& random, int sw, int sh, int dw, int dh) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<RectPair> rects(1 + random() % 4);
    for (RectPair& pair : rects) {
        const float w = 4 + unit(random) * (sw - 4), h = 4 + unit(random) * (sh - 4);
        pair.src = {unit(random) * (sw - w), unit(random) * (sh - h), w, h};
        const float dw2 = 4 + unit(random) * (dw - 4), dh2 = 4 + unit(random) * (dh - 4);
        pair.dst = {unit(random) * (dw - dw2 / 2), unit(random) * (dh - dh2 / 2), dw2, dh2};
    }
    return rects;
}

TEST(LongRun, TenThousandCropsStayFlatStableAndCorrect) {
    constexpr int kW = 64, kH = 48;
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    retriever.setViewport(kW, kH);
    retriever.setBackgroundColor(static_cast<int>(0xFF102030u));
    const std::vector<uint8_t> image = makeTestImage(kW, kH, 3);
    std::vector<uint8_t> bytes = image;
    OutputBuffer direct(kW * kH * 3 / 2, true), indirect(kW * kH * 3 / 2, false);
    std::mt19937 random(12345);

    __android_log_set_logger(countResourceLines);
    const int32_t previousPriority = __android_log_set_minimum_priority(ANDROID_LOG_INFO);
    long rssAtWarmUp = 0, rssAtEnd = 0;
    LiveNames namesAtWarmUp, namesAtEnd;
    int resourceLinesAtWarmUp = 0, failures = 0;
    {
        QuietStdout quiet;
        for (int i = 1; i <= kCrops; ++i) {
            CropJob job{kW, kH, kW, kH, 0xFF102030u, randomRects(random, kW, kH, kW, kH), true};
            RectArrays rects(job);
            OutputBuffer& out = i % 2 ? direct : indirect;
            const int result = retriever.doFaceCrop({kW, kH}, bytes.data(), {kW, kH}, out.data(), out.fd(),
                                                    rects.count(), rects.src.data(), rects.dst.data());
            if (result != 0) ++failures;
            // Checked against the reference now and then, and at the end.
            if (result == 0 && (i % 1000 == 0 || i == kCrops - 1 || i == kCrops)) {
                const std::vector<uint8_t> expected = referenceCrop(job, image.data());
                const Difference d = compareNV21(expected.data(), out.data(), kW, kH);
                EXPECT_LE(std::max(d.maxLuma, d.maxChroma), kMaxError) << "crop " << i << ": " << d.describe();
            }
            if (i == kWarmUp) {
                rssAtWarmUp = residentKiB();
                namesAtWarmUp = liveNames();
                resourceLinesAtWarmUp = g_resourceLines.load();
            }
        }
        rssAtEnd = residentKiB();
        namesAtEnd = liveNames();
    }
    __android_log_set_minimum_priority(previousPriority);
    __android_log_set_logger(nullptr);

    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(direct.canaryIntact() && indirect.canaryIntact());
    EXPECT_EQ(bytes, image) << "the caller's source was changed";
    EXPECT_EQ(namesAtEnd, namesAtWarmUp) << "GL names at crop " << kWarmUp << ": " << namesAtWarmUp;
    EXPECT_EQ(g_resourceLines.load(), resourceLinesAtWarmUp) << "resources were made again after the warm-up";
    EXPECT_TRUE(drainGlErrors().empty());

    std::cout << "[ long run ] resident memory: " << rssAtWarmUp << " KiB at crop " << kWarmUp << ", " << rssAtEnd
              << " KiB at crop " << kCrops << " (" << (rssAtEnd - rssAtWarmUp) << " KiB more)\n"
              << "[ long run ] GL names: " << namesAtEnd << "\n";
    RecordProperty("rss_kib_at_100", std::to_string(rssAtWarmUp));
    RecordProperty("rss_kib_at_10000", std::to_string(rssAtEnd));
    if (kAddressSanitizer) {
        // Freed memory sits in the sanitizer's quarantine and counts as
        // resident; leaks are LeakSanitizer's to find in this build.
        std::cout << "[ long run ] growth not judged under AddressSanitizer\n";
    } else {
        EXPECT_LE(rssAtEnd - rssAtWarmUp, kMaxGrowthKiB);
    }
}

int openFiles() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

TEST(LongRun, ASizeChangeOnEveryCropLeavesNothingBehind) {
    // Every crop has new source and output sizes, so the source buffer and
    // its image are made again each time and the render target and the YUV
    // buffer whenever the output outgrows them; the byte form and a caller's
    // buffer take turns.
    constexpr int kSizeCrops = 2000, kSizeWarmUp = 200;
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    std::mt19937 random(777);
    std::vector<uint8_t> out(96 * 96 * 3 / 2 + 64);
    long rssAtWarmUp = 0, rssAtEnd = 0;
    int filesAtWarmUp = 0, filesAtEnd = 0, failures = 0;
    LiveNames namesAtWarmUp, namesAtEnd;
    const int32_t previousPriority = __android_log_set_minimum_priority(ANDROID_LOG_ERROR);
    {
        QuietStdout quiet;
        for (int i = 1; i <= kSizeCrops; ++i) {
            const int sw = 1 + random() % 96, sh = 1 + random() % 96;
            const int dw = 1 + random() % 96, dh = 1 + random() % 96;
            std::vector<uint8_t> image = makeTestImage(sw, sh, i);
            CropJob job{sw, sh, dw, dh, 0xFF000000u, randomRects(random, sw, sh, dw, dh), i % 2 == 0};
            RectArrays rects(job);
            retriever.setViewport(widen32(dw), dh);
            int result;
            if (job.widenedSource) {
                result = retriever.doFaceCrop({sw, sh}, image.data(), {dw, dh}, out.data(), -1, rects.count(),
                                              rects.src.data(), rects.dst.data());
            } else {
                android::sp<android::GraphicBuffer> buffer = makeCallerBuffer(image, sw, sh);
                result = retriever.doFaceCrop({sw, sh}, &buffer, {dw, dh}, out.data(), -1, rects.count(),
                                              rects.src.data(), rects.dst.data());
            }
            if (result != 0) ++failures;
            if (i == kSizeWarmUp) {
                rssAtWarmUp = residentKiB();
                filesAtWarmUp = openFiles();
                namesAtWarmUp = liveNames();
            }
        }
        rssAtEnd = residentKiB();
        filesAtEnd = openFiles();
        namesAtEnd = liveNames();
    }
    __android_log_set_minimum_priority(previousPriority);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(filesAtEnd, filesAtWarmUp) << "graphic buffers or their files were left open";
    EXPECT_EQ(namesAtEnd, namesAtWarmUp);
    std::cout << "[ size changes ] resident memory: " << rssAtWarmUp << " KiB at crop " << kSizeWarmUp << ", "
              << rssAtEnd << " KiB at crop " << kSizeCrops << "\n";
    if (!kAddressSanitizer) {
        EXPECT_LE(rssAtEnd - rssAtWarmUp, kMaxGrowthKiB);
    }
}

}  // namespace
