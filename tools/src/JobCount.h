// How many crop workers a stream gets when --jobs is not given.
#pragma once

namespace vizcrop_tool {

// From the processor cores this process may use and the rasteriser threads
// each llvmpipe context starts (LP_NUM_THREADS, or one a core).
int defaultJobs();

}  // namespace vizcrop_tool
