// The crop of a stream as a pipeline: one reader, `jobs` workers and one
// writer, with bounded queues between them. The reader and the writer see
// the frames one at a time and in order; the workers crop them in parallel,
// each with its own FrameWorker made on its own thread (a GPU context
// belongs to the thread that made it). The writer puts the frames back in
// order, so the output does not depend on the number of workers.
#pragma once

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
    RectList rects;        // what `pending` gave, set by the worker
    std::vector<uint8_t> output;
};

class FrameWorker {
public:
    virtual ~FrameWorker() = default;
    // Turns job.input and job.pending into job.rects and job.output.
    virtual void process(FrameJob& job) = 0;
};

struct PipelineStages {
    // Fills job.input and job.pending for frame job.index; false when the
    // input has no more frames.
    std::function<bool(FrameJob& job)> read;
    // Called on each worker's thread, once, before its first frame.
    std::function<std::unique_ptr<FrameWorker>()> makeWorker;
    // Receives every frame, in order.
    std::function<void(const FrameJob& job)> write;
};

// Runs the stages until the reader has no more frames and returns how many
// were written: every frame read, whatever `jobs`. The first frame is read
// before any worker is made. With `jobs` 1 everything runs on the calling
// thread; with more the writer runs on the calling thread. An exception
// thrown by any stage stops the others and is thrown again here.
int runPipeline(const PipelineStages& stages, int jobs);

}  // namespace vizcrop_tool
