/*
 * Estimates how much address space is left for photos: the process limit less what is taken, less
 * the GPU's set-up until gpuIsSetUp is called. The largest uint64_t stands for "no limit" and is
 * passed through without subtracting.
 */
#include "in/AddressSpace.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vizcrop_tool {
namespace {

std::atomic<bool> g_gpuSetUp{false};

uint64_t rasteriserThreads() {
    // A leading number of 0 or more wins, so "4x" counts as 4; text without a number or a negative
    // one falls back to the cores.
    if (const char* threads = std::getenv("LP_NUM_THREADS")) {
        char* end = nullptr;
        const long count = std::strtol(threads, &end, 10);
        if (end != threads && count >= 0) return static_cast<uint64_t>(count);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
    return 1;
}

}  // namespace

uint64_t addressSpaceLeft() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<uint64_t>::max();
    }
    // The first number of statm: the pages of address space taken now.
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // An unreadable count is taken as 0, leaving the whole limit as free.
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const uint64_t taken = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t most = limit.rlim_cur;
    return most > taken ? most - taken : 0;
}

// With 8 threads: 383 + 144 x 8 = 1535 MiB.
uint64_t gpuSetUpBytes() { return (uint64_t{383} << 20) + (uint64_t{144} << 20) * rasteriserThreads(); }

void gpuIsSetUp() { g_gpuSetUp = true; }

uint64_t addressSpaceForPhotos() {
    const uint64_t left = addressSpaceLeft();
    if (g_gpuSetUp || left == std::numeric_limits<uint64_t>::max()) return left;
    const uint64_t setUp = gpuSetUpBytes();
    // Unsigned subtraction would wrap round to a huge value, hence the floor of 0.
    return left > setUp ? left - setUp : 0;
}

}  // namespace vizcrop_tool
