// The crop of a stream as a pipeline: one reader, `jobs` workers and one
// writer, with bounded queues between them. The reader and the writer see
// the frames one at a time and in order; the workers crop them in parallel,
// each with its own FrameWorker in a process of its own (run/WorkerProcesses.h
// says why). The writer puts the frames back in order, so the output does not
// depend on the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rects/RectSource.h"

namespace vizcrop_tool {

struct FrameJob {
    int index = 0;  // counted from 0
    std::vector<uint8_t> input;
    PendingRects pending;  // from the reader
    RectList rects;        // what `pending` gave, set before the crop
    // Where the result goes: outputBytes of memory the run keeps for this
    // job (its own, or a slot shared with a worker process).
    uint8_t* output = nullptr;
};

class FrameWorker {
public:
    virtual ~FrameWorker() = default;
    // Crops one frame of the input size with `rects` into `output` (an
    // output-size frame).
    virtual void crop(const uint8_t* input, const std::vector<RectPair>& rects,
                      uint8_t* output) = 0;
};

struct PipelineStages {
    size_t inputBytes = 0;   // of every frame read
    size_t outputBytes = 0;  // of every frame cropped
    // Fills job.input and job.pending for frame job.index; false when the
    // input has no more frames.
    std::function<bool(FrameJob& job)> read;
    // Makes the worker of a run without worker processes, once, before its
    // first frame.
    std::function<std::unique_ptr<FrameWorker>()> makeWorker;
    // Receives every frame, in order.
    std::function<void(const FrameJob& job)> write;
};

class WorkerProcesses;

// Runs the stages until the reader has no more frames and returns how many
// were written: every frame read, however many workers. The first frame is
// read before any worker is made. Without `workers` everything runs on the
// calling thread (one worker, made by stages.makeWorker); with them the
// writer runs on the calling thread and the frames are cropped by `workers`.
// An exception thrown by any stage (in a worker process too) stops the
// others and is thrown again here.
int runPipeline(const PipelineStages& stages, WorkerProcesses* workers);

}  // namespace vizcrop_tool
