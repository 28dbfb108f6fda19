// The threaded libyuv peer (see PeerPool.h).
#include "PeerPool.h"

#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

// The background in bands of at least 64 KB, at most 8.
int backgroundBands(const Job& job) {
    // The shift divides by 65,536 and rounds down, so a 460,800-byte output gives 7 bands. Below
    // 64 KB it gives 0, which the lower bound raises to 1.
    return static_cast<int>(std::min<size_t>(8, std::max<size_t>(1, job.dstBytes() >> 16)));
}

}  // namespace

// Starts one thread fewer than asked, as the caller works too; with 1 or less there are no workers
// and runAll() does everything inline. Starting them in the body means the lock and the counters
// are initialised before a worker reads them.
PeerPool::PeerPool(int threads) {
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { work(); });
}

PeerPool::~PeerPool() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so a worker that has just found m_stop false cannot miss the wake-up
        // before it sleeps.
        m_stop = true;
    }
    m_start.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

void PeerPool::work() {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* piece;
        int count;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Only as many workers as a round has pieces for beyond the
            // caller's take part; the others sleep on.
            m_start.wait(hold, [&] { return m_stop || (m_round != seen && m_seats > 0); });
            if (m_stop) return;
            // Remembering the round keeps a worker from taking two seats in it. The seat is taken
            // and m_busy raised under one lock, so runAll() cannot see the seat gone without the
            // worker being counted.
            seen = m_round;
            --m_seats;
            piece = m_piece;
            count = m_count;
            ++m_busy;
        }
        // Drawing from the shared counter gives an index to one thread only. A thread stops on its
        // first index past the end, so 4 threads on 10 pieces leave m_next at 14.
        for (int i = m_next.fetch_add(1); i < count; i = m_next.fetch_add(1)) (*piece)(i);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (--m_busy == 0) m_finished.notify_all();
        }
    }
}

void PeerPool::runAll(int count, const std::function<void(int)>& piece) {
    // The caller takes a share, so 3 pieces need 2 helpers however many workers exist. A count of
    // 0 or 1 wakes nobody.
    const int helpers = std::min(count - 1, static_cast<int>(m_workers.size()));
    if (helpers <= 0) {
        for (int i = 0; i < count; ++i) piece(i);
        return;
    }
    {
        // A worker that woke late for the last round may still be looking
        // for a piece of it; the counter is reset only once it has left.
        std::unique_lock<std::mutex> hold(m_lock);
        m_finished.wait(hold, [&] { return m_busy == 0; });
        m_piece = &piece;
        m_count = count;
        m_next.store(0);
        m_seats = helpers;
        ++m_round;
    }
    if (helpers == static_cast<int>(m_workers.size())) {
        m_start.notify_all();
    } else {
        for (int i = 0; i < helpers; ++i) m_start.notify_one();
    }
    for (int i = m_next.fetch_add(1); i < count; i = m_next.fetch_add(1)) piece(i);
    // Every piece is done once no worker is inside one; seats nobody took
    // in time are given up.
    std::unique_lock<std::mutex> hold(m_lock);
    // Closing the seats before waiting keeps a late worker asleep. It would otherwise call through
    // m_piece after this function has returned, when the caller's function object may be gone.
    m_seats = 0;
    m_finished.wait(hold, [&] { return m_busy == 0; });
}

int PeerPool::tasks(const Job& job) {
    return backgroundBands(job) + 2 * job.count();
}

void PeerPool::crop(const Job& job, const uint8_t* src, int srcStride, uint8_t* dst,
                    PeerFilter filter) {
    const int w = job.dstWidth;
    const int h = job.dstHeight;
    const PeerBackground back = peerBackground(job);
    uint8_t* dstY = dst;
    uint8_t* dstVU = dst + static_cast<size_t>(w) * h;
    const int chromaRows = h / 2;
    const int bands = backgroundBands(job);
    // The faces are drawn over the background, so this round has to end before the next one
    // starts; runAll() returns only then.
    runAll(bands, [&](int band) {
        // Neighbouring bands compute the same boundary, so no row is missed or filled twice: 100
        // rows in 7 bands start 0-14, 14-28 and end with 85-100.
        const int first = h * band / bands, end = h * (band + 1) / bands;
        std::memset(dstY + static_cast<size_t>(first) * w, back.y,
                    static_cast<size_t>(end - first) * w);
        const int firstChroma = chromaRows * band / bands;
        const int endChroma = chromaRows * (band + 1) / bands;
        for (int y = firstChroma; y < endChroma; ++y) {
            uint8_t* row = dstVU + static_cast<size_t>(y) * w;
            for (int x = 0; x + 1 < w; x += 2) {
                row[x] = back.v;
                row[x + 1] = back.u;
            }
        }
    });

    const uint8_t* srcY = src;
    const uint8_t* srcVU = src + static_cast<size_t>(srcStride) * job.srcHeight;
    const libyuv::FilterMode mode = libyuvFilter(filter);
    runAll(2 * job.count(), [&](int piece) {
        // Even pieces are luma and odd ones chroma, so piece 5 is the chroma of face 2.
        const int i = piece / 2;
        const ROIDATA& s = job.src[i];
        const ROIDATA& d = job.dst[i];
        const int sx = static_cast<int>(s.x), sy = static_cast<int>(s.y);
        const int sw = static_cast<int>(s.width), sh = static_cast<int>(s.height);
        const int dx = static_cast<int>(d.x), dy = static_cast<int>(d.y);
        const int dw = static_cast<int>(d.width), dh = static_cast<int>(d.height);
        // NV12Scale's two halves, with its rounding of the chroma sizes.
        if (piece % 2 == 0) {
            libyuv::ScalePlane(srcY + static_cast<size_t>(sy) * srcStride + sx, srcStride, sw, sh,
                               dstY + static_cast<size_t>(dy) * w + dx, w, dw, dh, mode);
        } else {
            // Rows are halved but sx and dx are not, because a VU pair takes two bytes for two
            // luma columns: x = 40 is the byte where pair 20 starts. Widths are counted in pairs,
            // and 101 columns round up to 51.
            libyuv::UVScale(srcVU + static_cast<size_t>(sy / 2) * srcStride + sx, srcStride,
                            (sw + 1) / 2, (sh + 1) / 2,
                            dstVU + static_cast<size_t>(dy / 2) * w + dx, w, (dw + 1) / 2,
                            (dh + 1) / 2, mode);
        }
    });
}

bool cellsApart(const Job& job) {
    for (int i = 0; i < job.count(); ++i) {
        for (int j = i + 1; j < job.count(); ++j) {
            const ROIDATA& a = job.dst[i];
            const ROIDATA& b = job.dst[j];
            // The strict comparisons let cells touch: one ending at x = 100 and one starting there
            // are apart.
            if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
                b.y < a.y + a.height)
                return false;
        }
    }
    return true;
}

}  // namespace bench
