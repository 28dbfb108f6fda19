#include "run/JobCount.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vizcrop_tool {
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return 1;
}

// A stream's workers are processes, each with its own llvmpipe rasteriser
// (the rasteriser belongs to the process, not to a context). Measured with
// 1080p NV21 into 640x480, four rectangles, 240 frames, alternated runs: on
// 15 cores (busy with other work) 1 worker took 0.54 s, 2 took 0.38 s, 4 took
// 0.32 s, 6 and 8 0.33 s, 12 0.36 s; on 2 cores 2 workers took 0.52 s against
// 0.65 s for one, and 3 or 4 were slower than 2. Each worker's rasteriser
// threads are budgeted from the cores (WorkerProcesses).
int defaultJobs() { return std::clamp(usableCores(), 1, 4); }

}  // namespace vizcrop_tool

namespace vizcrop_tool {

// Measured on 50 4000x3000 JPEGs with --faces on 15 cores: 2 workers took
// 9.9 s, 4 took 5.7 s, 8 took 3.4 s and 15 took 3.7 s, each worker holding
// some 200 MB (its photo, its library object and GPU context): past eight,
// memory grows and time does not fall.
int defaultBatchJobs() { return std::clamp(usableCores(), 1, 8); }

void budgetBatchRasteriser(int workers) {
    if (workers < 2 || std::getenv("LP_NUM_THREADS")) return;  // the user's choice stands
    setenv("LP_NUM_THREADS", std::to_string(std::min(usableCores(), 4)).c_str(), 1);
}

}  // namespace vizcrop_tool
