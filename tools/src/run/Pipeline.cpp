#include "run/Pipeline.h"

#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "BoundedQueue.h"
#include "run/WorkerProcesses.h"

namespace vizcrop_tool {
namespace {

// A frame in flight and its slot in the memory shared with the workers.
struct SlotJob : FrameJob {
    int slot = 0;
};
using Job = std::unique_ptr<SlotJob>;

void cropHere(FrameWorker& worker, FrameJob& job) {
    job.rects = job.pending.get();
    worker.crop(job.input.data(), *job.rects, job.output);
}

// The first frame is read before any worker is made: an input without a
// whole frame is refused before a GPU context is set up, which costs more
// time and memory than anything else the tool does.
int runInline(const PipelineStages& stages) {
    FrameJob job;
    std::vector<uint8_t> output(stages.outputBytes);
    job.output = output.data();
    if (!stages.read(job)) return 0;
    const std::unique_ptr<FrameWorker> worker = stages.makeWorker();
    do {
        cropHere(*worker, job);
        stages.write(job);
        ++job.index;
    } while (stages.read(job));
    return job.index;
}

// The threads of one parallel run and what they share.
class ParallelRun {
public:
    // One frame a slot of the workers' memory: two a worker in flight keep
    // every worker busy while the reader and the writer each hold one; the
    // free frames bound the memory, and the order of reading bounds how far
    // ahead of the writer any frame can get.
    ParallelRun(const PipelineStages& stages, WorkerProcesses& workers)
        : m_stages(stages),
          m_workers(workers),
          m_free(static_cast<size_t>(workers.slots())),
          m_work(static_cast<size_t>(workers.slots())),
          m_done(static_cast<size_t>(workers.slots())) {
        for (int i = 0; i < workers.slots(); ++i) {
            Job job = std::make_unique<SlotJob>();
            job->slot = i;
            m_free.push(std::move(job));
        }
    }

    int run() {
        // Frame 0 is read here, before the workers start (see runInline).
        Job first;
        m_free.pop(&first);
        first->index = 0;
        if (!m_stages.read(*first)) return 0;
        m_work.push(std::move(first));
        WorkerProcesses& workers = m_workers;
        workers.map();
        m_inFlight.resize(static_cast<size_t>(workers.slots()));
        std::vector<std::thread> threads;
        threads.emplace_back([this] { guarded([this] { readAll(1); }); });
        threads.emplace_back([this, &workers] {
            guarded([&] { dispatchAll(workers); });
            workers.finish();
        });
        threads.emplace_back([this, &workers] {
            guarded([&] { collectAll(workers); });
            m_done.finish();
        });
        int written = 0;
        guarded([&] { written = writeAll(); });
        // The workers end with what they were sent, so the collector sees the
        // end of their replies, also after a failure.
        workers.finish();
        for (std::thread& thread : threads) thread.join();
        if (m_error) std::rethrow_exception(m_error);
        return written;
    }

private:
    // Runs one stage's loop; the first failure anywhere stops every queue.
    template <typename Body>
    void guarded(Body body) {
        try {
            body();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m_errorMutex);
                if (!m_error) m_error = std::current_exception();
            }
            m_free.close();
            m_work.close();
            m_done.close();
        }
    }

    void readAll(int from) {
        Job job;
        for (int index = from; m_free.pop(&job); ++index) {
            job->index = index;
            if (!m_stages.read(*job)) break;
            if (!m_work.push(std::move(job))) return;
        }
        m_work.finish();
    }

    // Hands each frame, once its rectangles are known, to a worker process.
    void dispatchAll(WorkerProcesses& workers) {
        Job job;
        while (m_work.pop(&job)) {
            job->rects = job->pending.get();
            const int slot = job->slot;
            std::memcpy(workers.input(slot), job->input.data(), m_stages.inputBytes);
            job->output = workers.output(slot);
            const std::vector<RectPair>& rects = *job->rects;
            {
                std::lock_guard<std::mutex> lock(m_inFlightMutex);
                m_inFlight[static_cast<size_t>(slot)] = std::move(job);
            }
            workers.send(slot, rects);
        }
    }

    // Takes each cropped frame back from the worker processes, until every
    // one has ended.
    void collectAll(WorkerProcesses& workers) {
        for (int slot = workers.receive(); slot >= 0; slot = workers.receive()) {
            Job job;
            {
                std::lock_guard<std::mutex> lock(m_inFlightMutex);
                job = std::move(m_inFlight[static_cast<size_t>(slot)]);
            }
            if (job && !m_done.push(std::move(job))) continue;
        }
    }

    int writeAll() {
        std::map<int, Job> waiting;
        int next = 0;
        Job job;
        while (m_done.pop(&job)) {
            const int index = job->index;
            waiting.emplace(index, std::move(job));
            for (auto found = waiting.find(next); found != waiting.end();
                 found = waiting.find(next)) {
                m_stages.write(*found->second);
                Job written = std::move(found->second);
                waiting.erase(found);
                ++next;
                if (!m_free.push(std::move(written))) return next;
            }
        }
        return next;
    }

    const PipelineStages& m_stages;
    WorkerProcesses& m_workers;
    std::mutex m_inFlightMutex;
    std::vector<Job> m_inFlight;  // by slot: frames a worker process holds
    BoundedQueue<Job> m_free;
    BoundedQueue<Job> m_work;
    BoundedQueue<Job> m_done;
    std::mutex m_errorMutex;
    std::exception_ptr m_error;
};

}  // namespace

int runPipeline(const PipelineStages& stages, WorkerProcesses* workers) {
    if (!workers) return runInline(stages);
    ParallelRun run(stages, *workers);
    return run.run();
}

}  // namespace vizcrop_tool
