// How many crop workers a stream gets when --jobs is not given.
#pragma once

namespace vizcrop_tool {

// The processor cores this process may use.
int usableCores();

// One a processor core this process may use, at most four.
int defaultJobs();

// The photos a batch works on at a time: one a core, at most eight.
int defaultBatchJobs();

// The rasteriser threads (LP_NUM_THREADS) of a batch of `workers` worker
// threads, unless the user set them: llvmpipe has one rasteriser a process,
// which draws the scenes of every worker one at a time with all its threads.
// One a core splits each small scene more finely than is worth its waking and
// waiting; the workers' own decoding and encoding keep the cores busy. Four
// at most: 600 photos cut to 640x480 on 15 workers took 1.92 s with fifteen,
// 1.21 s with four and 1.38 s with two.
void budgetBatchRasteriser(int workers);

}  // namespace vizcrop_tool
