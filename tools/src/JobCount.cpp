#include "JobCount.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace vizcrop_tool {
namespace {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return 1;
}

// The rasteriser threads of each llvmpipe context: LP_NUM_THREADS, or one a
// core when it is not set (0 renders on the calling thread, like 1).
int rasteriserThreads(int cores) {
    const char* chosen = std::getenv("LP_NUM_THREADS");
    if (!chosen || !*chosen) return cores;
    return std::max(1, std::atoi(chosen));
}

}  // namespace

// Measured on 1080p NV21 to 640x480 (bench/jobs.sh): one worker leaves cores
// idle while it uploads, converts and reads back; two or more overlap those
// steps and were faster on 2 and on 15 cores; past about four, or once the
// workers' rasteriser threads outnumber the cores several times over, they
// only contend for the cores and the memory bus.
int defaultJobs() {
    const int cores = usableCores();
    if (cores < 2) return 1;
    return std::clamp(cores / rasteriserThreads(cores), 2, 4);
}

}  // namespace vizcrop_tool
