// How many crop workers a stream gets when --jobs is not given.
#pragma once

namespace vizcrop_tool {

// The processor cores this process may use.
int usableCores();

// One a processor core this process may use, at most four.
int defaultJobs();

// The photos a batch works on at a time: one a core, at most eight.
int defaultBatchJobs();

}  // namespace vizcrop_tool
