// Thread churn: an object made and used on a thread that then exits, and
// deleted on another thread, over and over, as a service that runs each job
// on a fresh thread does. Whatever the library holds for such an object goes
// with it: the stand-ins' kept copies, converters, files and threads come
// back to where they were, and so does the memory.
//
// Resident memory does grow by one to five megabytes a cycle with glibc's
// default malloc settings, and that is not ours: tests/churn/egl_thread_churn.c
// does the same with EGL and GLES alone and grows as much, on one thread it
// stays flat, and with one malloc arena (MALLOC_ARENA_MAX=1) both stay flat.
// It is what Mesa's shader compiler allocates and frees on each new thread,
// kept by the malloc arena that thread was given. So the test runs with one
// arena, where a share of the library's own would stand out, and holds the
// library's growth against that program's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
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

// KiB per cycle that the EGL-only program grows by with one malloc arena:
// the median of three runs.
double eglOnlyGrowthPerCycle() {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const std::string command = std::string("MALLOC_ARENA_MAX=1 ") + VIZCROP_EGL_THREAD_CHURN +
                                    " " + std::to_string(kCycles);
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
    // Before any thread of the test's: every thread then allocates from the
    // main arena.
    mallopt(M_ARENA_MAX, 1);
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
    // With one arena both grow by a few KiB a cycle; a share of the
    // library's own would show as more.
    EXPECT_LE(ours, mesa + 64) << "KiB per cycle: the library's " << ours << ", EGL alone "
                               << mesa;
}

}  // namespace
