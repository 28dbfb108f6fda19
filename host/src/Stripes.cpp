// The stand-ins' conversion threads: a small pool that shares the stripes of
// one job with the caller.
#include <vizcrop_host/HostPlatform.h>
#include <vizcrop_host/Settings.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace android {
namespace host {
namespace {

unsigned threadsFromEnvironment() {
    long wanted = 0;
    if (settingNumber("VIZCROP_HOST_THREADS", &wanted) && wanted > 0) return static_cast<unsigned>(std::min(wanted, 64L));
    // More threads than the cores this process may run on only take turns.
    // Conversions are bound by memory bandwidth well before eight.
    return std::max(1u, std::min(usableCores(), 8u));
}

// Worker threads that share stripes of one job with the caller. One job runs
// at a time; a caller that finds the pool busy does its job alone.
class StripePool {
public:
    static constexpr int kMaxStripes = 64;

    static StripePool& instance() {
        // Never destroyed: conversions may still run from other objects'
        // destructors at exit.
        static StripePool* pool = new StripePool(threadsFromEnvironment());
        return *pool;
    }

    unsigned threads() const { return static_cast<unsigned>(m_workers.size()) + 1; }

    // Runs work(context, i) for every stripe i < stripes (at most
    // kMaxStripes) and returns when all are done.
    void run(int stripes, void (*work)(void*, int), void* context) {
        std::unique_lock<std::mutex> busy(m_runLock, std::try_to_lock);
        if (!busy.owns_lock() || m_workers.empty() || stripes < 2) {
            for (int i = 0; i < stripes; ++i) work(context, i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_work = work;
            m_context = context;
            m_stripes = stripes;
            m_next.store(0);
            m_open = true;
            ++m_job;
        }
        m_wake.notify_all();
        while (takeOne()) {
        }
        std::unique_lock<std::mutex> lock(m_lock);
        m_open = false;
        m_idle.wait(lock, [this] { return m_active == 0; });
    }

private:
    explicit StripePool(unsigned threads) {
        // A thread the system cannot start (no memory for its stack) is
        // done without: the caller converts its share itself.
        for (unsigned i = 1; i < threads; ++i) {
            try {
                m_workers.emplace_back([this] { serve(); });
            } catch (const std::exception&) {
                break;
            }
        }
        for (std::thread& worker : m_workers) worker.detach();
    }

    // Does the next stripe nobody has taken; false when none is left.
    bool takeOne() {
        const int i = m_next.fetch_add(1);
        if (i >= m_stripes) return false;
        m_work(m_context, i);
        return true;
    }

    void serve() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return m_job != seen; });
            seen = m_job;
            if (!m_open) continue;
            ++m_active;
            lock.unlock();
            while (takeOne()) {
            }
            lock.lock();
            if (--m_active == 0) m_idle.notify_all();
        }
    }

    std::vector<std::thread> m_workers;
    std::mutex m_runLock;
    std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    uint64_t m_job = 0;
    bool m_open = false;
    int m_active = 0;
    void (*m_work)(void*, int) = nullptr;
    void* m_context = nullptr;
    int m_stripes = 0;
    std::atomic<int> m_next{0};
};

// Row ranges of one job: whole multiples of `multiple` rows, at least
// `minRows` each (but for the last), a few per thread.
struct Stripes {
    Stripes(int rows_, int multiple, int minRows, int threads) : rows(rows_) {
        multiple = std::max(multiple, 1);
        const int wanted = std::max(
            1, std::min({threads * 4, StripePool::kMaxStripes, rows / std::max(minRows, 1)}));
        perStripe = (rows + wanted - 1) / wanted;
        perStripe = (perStripe + multiple - 1) / multiple * multiple;
        count = (rows + perStripe - 1) / perStripe;
    }
    int first(int stripe) const { return stripe * perStripe; }
    int end(int stripe) const { return std::min(rows, first(stripe) + perStripe); }

    int rows, perStripe, count;
};

// Pixels a stripe must have to be worth another thread: waking one costs
// about what converting this many takes, so frames of a third of a megapixel
// and less are converted by the caller alone (measured faster).
constexpr int kMinStripePixels = 256 * 1024;

}  // namespace

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

int minStripeRows(int width) {
    return (kMinStripePixels + width - 1) / std::max(width, 1);
}

unsigned stripeThreads() {
    return StripePool::instance().threads();
}

void forEachStripe(int rows, int multiple, int minRows, void (*work)(void*, int, int),
                   void* context) {
    if (rows <= 0) return;
    struct Job {
        Stripes stripes;
        void (*work)(void*, int, int);
        void* context;
    } job{Stripes(rows, multiple, minRows, static_cast<int>(stripeThreads())), work, context};
    StripePool::instance().run(
        job.stripes.count,
        [](void* data, int stripe) {
            const Job& j = *static_cast<const Job*>(data);
            j.work(j.context, j.stripes.first(stripe), j.stripes.end(stripe));
        },
        &job);
}

}  // namespace host
}  // namespace android
