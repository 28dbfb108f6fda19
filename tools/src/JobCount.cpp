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

}  // namespace

int defaultJobs() {
    const int cores = usableCores();
    (void)cores;
    return 1;
}

}  // namespace vizcrop_tool
