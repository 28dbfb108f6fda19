#include "run/JobCount.h"

#include <sched.h>

#include <algorithm>

namespace vizcrop_tool {
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return 1;
}

// Measured with bench/jobs.sh (1080p NV21 into 640x480, four rectangles and
// one): one worker leaves cores idle while it uploads, converts and reads
// back, and a worker a core up to four overlaps those steps. On 2 cores two
// workers were about 1.2x as fast as one, on 4 cores two to four about 1.5x,
// on 15 cores four about 2x; more than four gained nothing and sometimes lost.
// llvmpipe's rasteriser threads a context (LP_NUM_THREADS 1, 4 or one a core)
// did not move the best count, so they are not counted.
int defaultJobs() { return std::clamp(usableCores(), 1, 4); }

}  // namespace vizcrop_tool

namespace vizcrop_tool {

// Measured on 50 4000x3000 JPEGs with --faces on 15 cores: 2 workers took
// 9.9 s, 4 took 5.7 s, 8 took 3.4 s and 15 took 3.7 s, each worker holding
// some 200 MB (its photo, its library object and GPU context): past eight,
// memory grows and time does not fall.
int defaultBatchJobs() { return std::clamp(usableCores(), 1, 8); }

}  // namespace vizcrop_tool
