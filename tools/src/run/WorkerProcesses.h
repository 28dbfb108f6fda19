// Crop workers as processes. llvmpipe's rasteriser belongs to the process,
// not to a context: worker threads of one process draw through one
// rasteriser, while worker processes each have their own. The workers are
// forked while this process has one thread and no GPU (a child that inherits
// an initialised EGL display waits for ever on llvmpipe); each makes its own
// FrameWorker at its first frame and crops the frames it is sent. A frame and
// its result lie in a slot of memory shared with every worker; each worker's
// socket carries only slot numbers, rectangles and errors.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "run/Pipeline.h"

namespace vizcrop_tool {

class WorkerProcesses {
public:
    using MakeWorker = std::function<std::unique_ptr<FrameWorker>()>;
    // Makes room for two slots a worker and two more (of inputBytes +
    // outputBytes; see map()) and forks `count` workers, each calling `makeWorker` at its first frame.
    // Call while this process has no other thread. Throws a ToolError when
    // the memory or a process cannot be had; the workers already started are
    // ended then.
    WorkerProcesses(size_t inputBytes, size_t outputBytes, MakeWorker makeWorker, int count);
    // Ends the workers (they finish what they were sent) and waits for them.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    // Has the slots' memory, once the first frame is read and so the frame
    // size borne out. Throws a ToolError when it cannot be had.
    void map();

    // Frames that can be in flight at once, each in a slot of its own.
    int slots() const { return static_cast<int>(m_slots); }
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

    [[noreturn]] void serve(int fd);
    // Maps the slots' memory (made by map()) into this process.
    void attach();
    // Reaps a worker whose socket has ended; throws when it ended early.
    void workerEnded(Worker& worker);
    void endWorkers();

    size_t m_inputBytes;
    size_t m_outputBytes;
    uint64_t m_slotBytes;
    uint64_t m_mappedBytes = 0;
    int m_memoryFd = -1;
    uint8_t* m_memory = nullptr;
    size_t m_slots;
    MakeWorker m_makeWorker;
    std::vector<Worker> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_finished = false;
};

}  // namespace vizcrop_tool
