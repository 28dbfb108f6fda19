// Thread churn: an object made and used on a thread that then exits, and
// deleted on another thread, over and over, as a service that runs each job
// on a fresh thread does. Whatever the library holds for such an object goes
// with it: the stand-ins' kept copies, converters, files and threads come
// back to where they were. Resident memory still grows by a megabyte or two
// a cycle, and that is Mesa's: tests/churn/egl_thread_churn.c does the same
// with EGL and GLES alone (no libVizcrop) and grows as much, while on one
// thread it stays flat. So the test holds the library's growth against that
// program's, run here the same number of cycles.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CropCheck.h"
#include "ImageRetriever.h"
#include "Sanitizers.h"
#include "Settle.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr int kCycles = 30;

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long liveConverters() {
    using Calls = long (*)(const char*);
    auto calls = reinterpret_cast<Calls>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_calls"));
    return calls ? calls("live") : -1;
}

// KiB per cycle that the EGL-only program grows by: the median of three runs.
double eglOnlyGrowthPerCycle() {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const std::string command = std::string(VIZCROP_EGL_THREAD_CHURN) + " " +
                                    std::to_string(kCycles);
        FILE* pipe = popen(command.c_str(), "r");
        double kib = -1;
        if (pipe) {
            if (std::fscanf(pipe, "%lf", &kib) != 1) kib = -1;
            if (pclose(pipe) != 0) kib = -1;
        }
        if (kib >= 0) runs.push_back(kib);
    }
    if (runs.empty()) return -1;
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

TEST(ThreadChurn, ObjectsUsedOnExitedThreadsAndDeletedElsewhereLeaveNothingOfOursBehind) {
    const int threads = steady([] { return entriesIn("/proc/self/task"); });
    const int files = steady([] { return entriesIn("/proc/self/fd"); });
    const uint64_t keptBefore = android::host::stats().keptTextures;
    long first = 0;
    for (int i = 0; i < kCycles; ++i) {
        std::unique_ptr<ImageRetriever> retriever;
        std::thread([&] {
            retriever = std::make_unique<ImageRetriever>();
            ASSERT_TRUE(retriever->createGPUEnvironment(false));
            EXPECT_EQ(cropAndCheck(*retriever, i), 0) << "cycle " << i;
        }).join();
        retriever.reset();
        if (i == 9) first = residentKiB();
    }
    const double ours = static_cast<double>(residentKiB() - first) / (kCycles - 10);

    EXPECT_EQ(android::host::stats().keptTextures, keptBefore) << "kept GPU copies of gone objects";
    EXPECT_EQ(liveConverters(), 0);
    const int filesAfter = settled([] { return entriesIn("/proc/self/fd"); },
                                   [&](int n) { return n <= files; });
    EXPECT_LE(filesAfter, files) << "open files";
    // The stand-ins' conversion threads start once, on first use.
    const int threadsAfter = settled([] { return entriesIn("/proc/self/task"); },
                                     [&](int n) { return n <= threads + 8; });
    EXPECT_LE(threadsAfter, threads + 8) << "threads";

    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory";
#ifdef VIZCROP_EMULATED
    GTEST_SKIP() << "resident memory is the emulator's";
#endif
    const double mesa = eglOnlyGrowthPerCycle();
    ASSERT_GE(mesa, 0) << "the EGL-only program did not run: " << VIZCROP_EGL_THREAD_CHURN;
    std::printf("[ resident KiB per cycle ] library %.0f, EGL alone %.0f\n", ours, mesa);
    // Both are noisy (one to three megabytes a cycle here); a share of the
    // library's own would show as a steady excess.
    EXPECT_LE(ours, mesa * 1.5 + 1024) << "KiB per cycle: the library's " << ours
                                       << ", EGL alone " << mesa;
}

}  // namespace
