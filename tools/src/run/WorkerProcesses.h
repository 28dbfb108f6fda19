// Crop workers as processes. llvmpipe's rasteriser belongs to the process,
// not to a context: worker threads of one process draw through one
// rasteriser, while worker processes each have their own. Every worker is
// forked before this process sets up any GPU (a child that inherits an
// initialised EGL display waits for ever on llvmpipe), makes its own
// FrameWorker, and crops the frames it is sent. A frame and its result lie in
// a slot of memory shared with every worker; each worker's socket carries
// only slot numbers, rectangles and errors.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "run/Pipeline.h"

namespace vizcrop_tool {

class WorkerProcesses {
public:
    // Maps `slots` slots of stages.inputBytes + stages.outputBytes and forks
    // `count` workers. Throws a ToolError when the memory or a process cannot
    // be had; the workers already started are ended then.
    WorkerProcesses(const PipelineStages& stages, int count, int slots);
    // Ends the workers (they finish what they were sent) and waits for them.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    uint8_t* input(int slot) const;
    uint8_t* output(int slot) const;

    // Sends the frame in `slot` to the least busy worker, waiting while every
    // worker has two frames.
    void send(int slot, const std::vector<RectPair>& rects);
    // No more frames: each worker ends once it has cropped what it was sent.
    void finish();
    // The slot of the next cropped frame, or -1 once every worker has ended.
    // Throws the ToolError a worker reported, or one for a worker that ended
    // early (killed, or crashed in the driver). One thread receives.
    int receive();

private:
    struct Worker {
        pid_t pid = -1;
        int fd = -1;  // this end of its socket
        int inFlight = 0;
        bool ended = false;
    };

    [[noreturn]] void serve(const PipelineStages& stages, int fd);
    // Reaps a worker whose socket has ended; throws when it ended early.
    void workerEnded(Worker& worker);
    void endWorkers();

    size_t m_inputBytes;
    size_t m_outputBytes;
    size_t m_slotBytes;
    size_t m_mappedBytes = 0;
    uint8_t* m_memory = nullptr;
    size_t m_slots;
    std::vector<Worker> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_finished = false;
};

}  // namespace vizcrop_tool
