// The libyuv peer spread over threads: the same crop as peerCrop (the same
// libyuv calls, the same bytes out), its pieces shared among a fixed set of
// threads that live as long as the pool, as llvmpipe's rasteriser threads
// live as long as a context.
//
// The pieces of one call: the background in bands of rows (up to 8, by the
// output's size), then each face's
// luma plane and its chroma plane as separate scales. libyuv offers no scale
// of a band of a destination that matches the whole scale's bytes, so a face
// plane is the smallest piece: a call with few faces keeps few threads busy
// (tasks() says how many pieces a call has). A round wakes only as many
// threads as it has pieces beyond the caller's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Workload.h"

namespace bench {

class PeerPool {
public:
    explicit PeerPool(int threads);  // the calling thread is one of them
    ~PeerPool();
    PeerPool(const PeerPool&) = delete;
    PeerPool& operator=(const PeerPool&) = delete;

    int threads() const { return static_cast<int>(m_workers.size()) + 1; }

    // peerCrop's output, computed by the pool. The job's cells must not
    // overlap (makeJob's grid does not), as the faces are drawn at once.
    void crop(const Job& job, const uint8_t* src, int srcStride, uint8_t* dst, PeerFilter filter);

    // Pieces of one call for `job`.
    static int tasks(const Job& job);

private:
    // Runs piece(i) for every i below count on every thread, the caller's too.
    void runAll(int count, const std::function<void(int)>& piece);
    void work();

    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_start, m_finished;
    const std::function<void(int)>* m_piece = nullptr;
    int m_count = 0;
    uint64_t m_round = 0;
    int m_busy = 0;
    int m_seats = 0;  // workers still wanted in this round
    bool m_stop = false;
    std::atomic<int> m_next{0};
};

// True when the job's destination cells do not overlap.
bool cellsApart(const Job& job);

}  // namespace bench
