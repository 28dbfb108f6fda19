// A long run: 10,000 crops in one object with rectangles that change on every
// call, over both readback paths. Resident memory stays flat after the first
// 100 crops, the object makes its GPU resources once and keeps the same GL
// names, and the output is still correct at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <android/log.h>
#include <vizcrop_host/HostLog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "Sanitizers.h"
#include "Settle.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

constexpr int kCrops = 10000;
constexpr int kWarmUp = 100;
// Resident memory is judged by its slope over the last window of a run, not
// by its growth since the warm-up: a driver may warm up for thousands of
// crops (zink over lavapipe grows its upload buffer for about 9,000 of these
// crops, then stays flat), a leak grows for ever. A run goes on past its
// planned length, a window at a time, while the last window still grows, up
// to a cap. The limit, 48 KiB per 1,000 crops (48 bytes a crop), is well above
// page noise and well below any leak of a buffer or image per crop.
constexpr double kMaxKiBPerThousandCrops = 48;
constexpr int kMaxCrops = 20000;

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
void countResourceLines(const __android_logger_data* /*data*/, const char* message) {
    static const char* const kPrefixes[] = {"[createFaceBuffer]", "[createFBOBuffer]",
                                            "[RGBA2YUV] Create graphic buffer for use"};
    for (const char* prefix : kPrefixes) {
        if (std::strncmp(message, prefix, std::strlen(prefix)) == 0) ++g_resourceLines;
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

// Samples resident memory every 250 crops and says when a run of at least
// `planned` crops may stop: at the end of a `window` whose slope is within
// the limit, or at the cap.
class MemoryWindow {
public:
    MemoryWindow(int planned, int window) : m_planned(planned), m_window(window) {}

    bool doneAfter(int crop) {
        if (crop % 250 == 0) m_trend.add(crop, residentKiB());
        if (crop < m_planned || crop % m_window != 0) return false;
        m_last = crop;
        return kAddressSanitizer || slope() <= kMaxKiBPerThousandCrops || crop >= kMaxCrops;
    }
    double slope() const { return m_trend.kibPerThousandCallsSince(m_last - m_window + 1); }
    std::string describe() const {
        return std::to_string(slope()) + " KiB per 1,000 crops over crops " +
               std::to_string(m_last - m_window + 1) + " to " + std::to_string(m_last);
    }

private:
    int m_planned, m_window, m_last = 0;
    GrowthTrend m_trend;
};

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
    int resourceLinesAtWarmUp = 0, failures = 0, crops = 0;
    MemoryWindow memory(kCrops, 2000);
    {
        QuietStdout quiet;
        for (int i = 1;; ++i) {
            CropJob job{kW, kH, kW, kH, 0xFF102030u, randomRects(random, kW, kH, kW, kH), true};
            RectArrays rects(job);
            OutputBuffer& out = i % 2 ? direct : indirect;
            const int result = retriever.doFaceCrop({kW, kH}, bytes.data(), {kW, kH}, out.data(), out.fd(),
                                                    rects.count(), rects.src.data(), rects.dst.data());
            if (result != 0) ++failures;
            // Checked against the reference now and then, and at the end.
            if (result == 0 && (i % 1000 == 0 || i == kCrops - 1)) {
                const ReferenceImage expected = referenceCrop(job, image.data());
                const Difference d = compareNV21(expected, out.data(), kW, kH);
                EXPECT_TRUE(withinTolerance(d)) << "crop " << i;
            }
            if (i == kWarmUp) {
                rssAtWarmUp = residentKiB();
                namesAtWarmUp = liveNames();
                resourceLinesAtWarmUp = g_resourceLines.load();
            }
            if (memory.doneAfter(i)) {
                crops = i;
                break;
            }
        }
        rssAtEnd = residentKiB();
        namesAtEnd = liveNames();
    }
    __android_log_set_minimum_priority(previousPriority);
    __android_log_set_logger(android::host::logLine);

    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(direct.canaryIntact() && indirect.canaryIntact());
    EXPECT_EQ(bytes, image) << "the caller's source was changed";
    EXPECT_EQ(namesAtEnd, namesAtWarmUp) << "GL names at crop " << kWarmUp << ": " << namesAtWarmUp;
    EXPECT_EQ(g_resourceLines.load(), resourceLinesAtWarmUp) << "resources were made again after the warm-up";
    EXPECT_TRUE(noGlErrorsPending());

    std::cout << "[ long run ] resident memory: " << rssAtWarmUp << " KiB at crop " << kWarmUp << ", " << rssAtEnd
              << " KiB at crop " << crops << " (" << (rssAtEnd - rssAtWarmUp) << " KiB more); "
              << memory.describe() << "\n"
              << "[ long run ] GL names: " << namesAtEnd << "\n";
    RecordProperty("rss_kib_at_100", std::to_string(rssAtWarmUp));
    RecordProperty("rss_kib_at_end", std::to_string(rssAtEnd));
    if (kAddressSanitizer) {
        // Freed memory sits in the sanitizer's quarantine and counts as
        // resident; leaks are LeakSanitizer's to find in this build.
        std::cout << "[ long run ] growth not judged under AddressSanitizer\n";
    } else {
        EXPECT_LE(memory.slope(), kMaxKiBPerThousandCrops) << "resident memory still grows: " << memory.describe();
    }
}

int openFiles() {
    return entriesIn("/proc/self/fd");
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
    int filesAtWarmUp = 0, filesAtEnd = 0, failures = 0, crops = 0;
    LiveNames namesAtWarmUp, namesAtEnd;
    MemoryWindow memory(kSizeCrops, 1000);
    const int32_t previousPriority = __android_log_set_minimum_priority(ANDROID_LOG_ERROR);
    {
        QuietStdout quiet;
        for (int i = 1;; ++i) {
            const int sw = 1 + random() % 96, sh = 1 + random() % 96;
            const int dw = 1 + random() % 96, dh = 1 + random() % 96;
            std::vector<uint8_t> image = makeTestImage(sw, sh, i);
            CropJob job{sw, sh, dw, dh, 0xFF000000u, randomRects(random, sw, sh, dw, dh), i % 2 == 0};
            RectArrays rects(job);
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
            if (memory.doneAfter(i)) {
                crops = i;
                break;
            }
        }
        rssAtEnd = residentKiB();
        filesAtEnd = settled(openFiles, [&](int n) { return n == filesAtWarmUp; });
        namesAtEnd = liveNames();
    }
    __android_log_set_minimum_priority(previousPriority);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(filesAtEnd, filesAtWarmUp) << "graphic buffers or their files were left open";
    EXPECT_EQ(namesAtEnd, namesAtWarmUp);
    std::cout << "[ size changes ] resident memory: " << rssAtWarmUp << " KiB at crop " << kSizeWarmUp << ", "
              << rssAtEnd << " KiB at crop " << crops << "; " << memory.describe() << "\n";
    if (!kAddressSanitizer) {
        EXPECT_LE(memory.slope(), kMaxKiBPerThousandCrops) << "resident memory still grows: " << memory.describe();
    }
}

}  // namespace
