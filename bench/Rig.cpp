// The benchmark rig (see Rig.h).
#include "Rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <vizcrop_host/Stripes.h>

#include "PeerPool.h"
#include "ReductionFilter.h"

namespace bench {

// Takes a copy, so sorting leaves the caller's samples in the order they were recorded. An even
// count averages the middle two: 1, 2, 4, 9 gives 3. No samples give 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The benchmarks hold references to entries while they run. That works because std::map does not
// move its elements when others are inserted; a vector or an unordered container with open
// addressing would break it.
std::map<std::string, Result>& results() {
    static std::map<std::string, Result> all;
    return all;
}

namespace {

// Every field of Stats is a uint64_t counter.
constexpr size_t kStatFields = sizeof(android::host::Stats) / sizeof(uint64_t);
// combine() treats the struct as a row of 64-bit words, so a field added to Stats has to be a
// uint64_t counter as well.
static_assert(sizeof(android::host::Stats) == kStatFields * sizeof(uint64_t), "counters only");

// Adds or subtracts all fields at once, by the sign. Going through arrays with memcpy avoids
// reading the struct through a pointer of another type, and a new counter is picked up without a
// change here.
android::host::Stats combine(const android::host::Stats& a, const android::host::Stats& b,
                             int sign) {
    uint64_t x[kStatFields], y[kStatFields];
    std::memcpy(x, &a, sizeof(x));
    std::memcpy(y, &b, sizeof(y));
    // Unsigned arithmetic wraps, so a difference stays right even if a counter passed its maximum
    // between the two readings.
    for (size_t i = 0; i < kStatFields; ++i) x[i] = sign > 0 ? x[i] + y[i] : x[i] - y[i];
    android::host::Stats result;
    std::memcpy(&result, x, sizeof(x));
    return result;
}

android::host::Stats operator-(const android::host::Stats& a, const android::host::Stats& b) {
    return combine(a, b, -1);
}

void add(android::host::Stats& sum, const android::host::Stats& d) {
    sum = combine(sum, d, +1);
}

}  // namespace

// Looks up with find() because operator[] would add an empty entry, which printTables() could then
// take for a scenario that ran.
double med(const std::string& name) {
    auto it = results().find(name);
    return it == results().end() ? 0 : median(it->second.wallMs);
}

// Sets up everything a call needs, so that run() does little besides the engine's work. The second
// frame is made only for a changing source; otherwise it is empty and m_current has to stay 0.
// Failures are thrown, and runOurs() turns them into a skipped benchmark.
Crop::Crop(const Scenario& s)
    : m_scenario(s),
      m_job(bench::makeJob(s.srcWidth, s.srcHeight, s.dstWidth, s.dstHeight, s.faces)),
      m_frames{bench::makeFrame(s.srcWidth, s.srcHeight, s.faces),
               s.changing ? bench::makeFrame(s.srcWidth, s.srcHeight, s.faces + 1000)
                          : std::vector<uint8_t>()},
      m_bytes(m_frames[0]),
      m_output(m_job.dstBytes(), s.form == Form::kBytesDirect),
      m_angles(static_cast<size_t>(m_job.count()), s.angle) {
    if (!m_retriever.createGPUEnvironment(false))
        throw std::runtime_error("no GPU environment");
    bench::locateLibraries();  // Mesa's driver is loaded by now
    // The width is rounded up to a multiple of 32: 1000 becomes 1024, while 1920 stays as it is.
    m_retriever.setViewport((s.dstWidth + 31) / 32 * 32, s.dstHeight);
    m_retriever.setBackgroundColor(static_cast<int>(m_job.background));
    // Off is what an engine without the setting does.
    if (s.reductionFilter >= 0 && !bench::setReductionFilter(m_retriever, s.reductionFilter != 0) &&
        s.reductionFilter != 0)
        throw std::runtime_error("this engine has no reduction filter");
    if (s.form == Form::kCallerBuffer) {
        m_buffer = new android::GraphicBuffer(
            static_cast<uint32_t>(s.srcWidth), static_cast<uint32_t>(s.srcHeight),
            HAL_PIXEL_FORMAT_YCrCb_420_SP,
            GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
        void* address = nullptr;
        m_buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address);
        const size_t stride = m_buffer->getStride();
        // Copied row by row because the buffer's stride may be larger than the width. The chroma
        // rows follow the luma rows at the same stride, so a height of 1080 makes 1620 rows.
        for (int row = 0; row < s.srcHeight * 3 / 2; ++row) {
            std::memcpy(static_cast<uint8_t*>(address) + row * stride,
                        m_frames[0].data() + static_cast<size_t>(row) * s.srcWidth,
                        static_cast<size_t>(s.srcWidth));
        }
        m_buffer->unlock();
    }
}

Crop::~Crop() {
    // A write() with no run() after it leaves the buffer locked.
    if (m_writing) m_buffer->unlock();
}

// Puts the next frame of a changing source into the buffer and leaves it locked; run() unlocks it.
// A second call before run() does nothing, so the buffer is not locked twice. A changing scenario
// must use the caller-buffer form, the only one for which the constructor allocates m_buffer.
void Crop::write() {
    if (!m_scenario.changing || m_writing) return;
    // The constructor wrote frame 0, so the first call already brings a different one: 1, 0, 1 and
    // so on.
    m_current ^= 1;
    void* address = nullptr;
    m_buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address);
    const size_t stride = m_buffer->getStride();
    const size_t width = static_cast<size_t>(m_scenario.srcWidth);
    const uint8_t* frame = m_frames[m_current].data();
    for (int row = 0; row < m_scenario.srcHeight * 3 / 2; ++row) {
        std::memcpy(static_cast<uint8_t*>(address) + row * stride, frame + row * width, width);
    }
    // Leaving the unlock to run() puts its cost inside the measured call, while the copying above
    // stays outside.
    m_writing = true;
}

// Makes one engine call in the form the scenario asks for: turned or upright, from a caller's
// buffer or from plain bytes. Returns 0 on success, which the callers check for. Only the byte
// forms pass the output's file descriptor; the buffer forms pass -1.
int Crop::run() {
    if (m_writing) {
        // Cleared before the unlock is tried, so the destructor does not unlock a second time when
        // it fails.
        m_writing = false;
        if (m_buffer->unlock() != 0) return -1;
    }
    RESOLUTIONDATA srcRes{m_scenario.srcWidth, m_scenario.srcHeight};
    RESOLUTIONDATA dstRes{m_scenario.dstWidth, m_scenario.dstHeight};
    if (m_scenario.turned && m_scenario.form == Form::kCallerBuffer) {
        return m_retriever.doTurnedFaceCrop(srcRes, &m_buffer, dstRes, m_output.data(), -1,
                                            m_job.count(), m_job.src.data(), m_angles.data(),
                                            m_job.dst.data());
    }
    if (m_scenario.turned) {
        return m_retriever.doTurnedFaceCrop(srcRes, m_bytes.data(), dstRes, m_output.data(),
                                            m_output.fd(), m_job.count(), m_job.src.data(),
                                            m_angles.data(), m_job.dst.data());
    }
    if (m_scenario.form == Form::kCallerBuffer) {
        return m_retriever.doFaceCrop(srcRes, &m_buffer, dstRes, m_output.data(), -1,
                                      m_job.count(), m_job.src.data(), m_job.dst.data());
    }
    return m_retriever.doFaceCrop(srcRes, m_bytes.data(), dstRes, m_output.data(),
                                  m_output.fd(), m_job.count(), m_job.src.data(),
                                  m_job.dst.data());
}

namespace {

using Clock = std::chrono::steady_clock;

// These calls go unrecorded, which keeps first-call costs out of the samples. With a changing
// source, three calls also cover both frames.
constexpr int kWarmUpCalls = 3;

// Rasteriser threads seen while a crop environment was alive.
int g_lpThreads = 0;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Our output of the last call against the peer's of the same frame.
double psnrAgainstPeer(const Scenario& scenario, const Crop& crop) {
    // A turned scenario at angle 0 is still compared, since its faces come out upright like the
    // peer's.
    if (scenario.turned && scenario.angle != 0) return std::nan("");
    const Job& job = crop.job();
    std::vector<uint8_t> peer(job.dstBytes());
    bench::peerCrop(job, crop.frame().data(), scenario.srcWidth, peer.data(),
                    scenario.peerFilter());
    return bench::psnr(crop.output(), peer.data(), peer.size());
}

// Measures the engine on one scenario. The order inside the loop matters: the new frame is written
// and the counters are read before the clock starts, and the clock is read again before any
// bookkeeping, so that only the crop is in the wall time.
void runOurs(benchmark::State& state, const Scenario& scenario) {
    std::unique_ptr<Crop> made;
    try {
        made = std::make_unique<Crop>(scenario);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    Crop& crop = *made;
    for (int i = 0; i < kWarmUpCalls; ++i) {
        crop.write();
        if (crop.run() != 0) {
            state.SkipWithError("doFaceCrop failed");
            return;
        }
    }
    // Counted here because the threads belong to the crop's GPU environment, which goes away with
    // this function's Crop, long before the tables are printed.
    g_lpThreads = std::max(g_lpThreads, bench::llvmpipeThreads());
    Result& result = results()[scenario.name + "/ours"];
    // A negative value means not computed yet, so repetitions do not compare again. NaN is not
    // below zero either, so a scenario without a peer is also settled once. The output compared is
    // that of the last warm-up call.
    if (result.psnr < 0) result.psnr = psnrAgainstPeer(scenario, crop);
    // Samples of every run of the benchmark (repetitions, interleaved with
    // the others, included) count: a median over all of them is steadier
    // against other work on the machine than one run's.
    const size_t room = result.wallMs.size() + state.max_iterations;
    // Room for the whole run is reserved up front, so the vectors do not reallocate between timed
    // calls.
    result.wallMs.reserve(room);
    result.engineMs.reserve(room);
    result.standInMs.reserve(room);
    result.glMs.reserve(room);
    for (auto _ : state) {
        crop.write();
        const android::host::Stats statsBefore = android::host::stats();
        const bench::GlTime glBefore = bench::engineGlTime();
        const bench::Allocations allocBefore = bench::allocations();
        const auto start = Clock::now();
        int status;
        {
            // The inner scope ends the window as soon as the crop returns, so allocations made by
            // the bookkeeping below are not counted.
            bench::CountingWindow window;
            status = crop.run();
        }
        const double wall = millisecondsSince(start);
        if (status != 0) {
            state.SkipWithError("doFaceCrop failed");
            return;
        }
        const android::host::Stats spent = android::host::stats() - statsBefore;
        const double gl = (bench::engineGlTime().nanoseconds - glBefore.nanoseconds) / 1e6;
        const double standIn = spent.nanoseconds / 1e6;
        const bench::Allocations allocAfter = bench::allocations();
        // The library expects seconds here, so 2.5 ms is passed as 0.0025.
        state.SetIterationTime(wall / 1e3);
        result.wallMs.push_back(wall);
        result.standInMs.push_back(standIn);
        result.glMs.push_back(gl);
        result.engineMs.push_back(wall - standIn - gl);
        add(result.stats, spent);
        // The counters keep running across calls, so the difference of two readings is added. The
        // sums cover the same calls as the samples, and printTables() divides them by that number.
        result.allocations.engineNew += allocAfter.engineNew - allocBefore.engineNew;
        result.allocations.standInNew += allocAfter.standInNew - allocBefore.standInNew;
        result.allocations.otherNew += allocAfter.otherNew - allocBefore.otherNew;
        result.allocations.mallocCalls += allocAfter.mallocCalls - allocBefore.mallocCalls;
        result.allocations.mesaMallocCalls +=
            allocAfter.mesaMallocCalls - allocBefore.mesaMallocCalls;
        result.allocations.libyuvMallocCalls +=
            allocAfter.libyuvMallocCalls - allocBefore.libyuvMallocCalls;
    }
}

// Pushes earlier data out of the caches, as the rest of a crop does before
// the engine copies a frame.
void evictCaches() {
    static std::vector<uint8_t> scratch(64u << 20);
    static uint8_t value = 0;
    // A new value each time makes this a real change of memory, and DoNotOptimize keeps the
    // compiler from dropping the write.
    std::memset(scratch.data(), ++value, scratch.size());
    benchmark::DoNotOptimize(scratch.data());
}

template <typename Work>
void runTimed(benchmark::State& state, const std::string& name, Work work, bool cold = false) {
    // One untimed call first, so that first-use costs stay out of the samples.
    work();
    Result& result = results()[name];
    result.wallMs.reserve(result.wallMs.size() + state.max_iterations);
    for (auto _ : state) {
        // Done before the clock starts: the copy pays for cold caches, but not for the clearing.
        if (cold) evictCaches();
        const auto start = Clock::now();
        work();
        const double wall = millisecondsSince(start);
        state.SetIterationTime(wall / 1e3);
        result.wallMs.push_back(wall);
    }
}

// The peer's source: one frame, or for a changing source the same two
// frames ours gets, copied in turn into the memory the peer reads (untimed),
// as a stream's producer writes them.
class PeerSource {
public:
    // Calls makeFrame() with the same arguments as Crop does, so both sides work on the same
    // pictures.
    explicit PeerSource(const Scenario& s)
        : m_changing(s.changing),
          m_frames{bench::makeFrame(s.srcWidth, s.srcHeight, s.faces),
                   s.changing ? bench::makeFrame(s.srcWidth, s.srcHeight, s.faces + 1000)
                              : std::vector<uint8_t>()},
          m_memory(m_frames[0]) {}
    void next() {
        if (!m_changing) return;
        // Starts with frame 1, as Crop::write() does, because the memory already holds frame 0.
        m_current ^= 1;
        std::memcpy(m_memory.data(), m_frames[m_current].data(), m_memory.size());
    }
    const uint8_t* data() const { return m_memory.data(); }

private:
    bool m_changing;
    std::vector<uint8_t> m_frames[2];
    // Has to stay declared after m_frames: members are initialised in declaration order, and this
    // one is copied from the first frame.
    std::vector<uint8_t> m_memory;
    int m_current = 0;
};

template <typename Work>
void runPeerTimed(benchmark::State& state, const std::string& name, PeerSource& source,
                  Work work) {
    // Runs on frame 0 before the source moves on. The loop then differs from runTimed() in
    // bringing the next frame before the clock starts.
    work();
    Result& result = results()[name];
    result.wallMs.reserve(result.wallMs.size() + state.max_iterations);
    for (auto _ : state) {
        source.next();
        const auto start = Clock::now();
        work();
        const double wall = millisecondsSince(start);
        state.SetIterationTime(wall / 1e3);
        result.wallMs.push_back(wall);
    }
}

void runPeer(benchmark::State& state, const Scenario& scenario) {
    const bench::Job job = bench::makeJob(scenario.srcWidth, scenario.srcHeight, scenario.dstWidth,
                                          scenario.dstHeight, scenario.faces);
    PeerSource source(scenario);
    std::vector<uint8_t> out(job.dstBytes());
    results()[scenario.name + "/peer"].threads = 1;
    runPeerTimed(state, scenario.name + "/peer", source, [&] {
        bench::peerCrop(job, source.data(), scenario.srcWidth, out.data(), scenario.peerFilter());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}

void runPeerThreads(benchmark::State& state, const Scenario& scenario) {
    const bench::Job job = bench::makeJob(scenario.srcWidth, scenario.srcHeight, scenario.dstWidth,
                                          scenario.dstHeight, scenario.faces);
    // The pool draws the faces at the same time, so overlapping cells would be written by two
    // threads at once and the result would depend on their timing.
    if (!bench::cellsApart(job)) {
        state.SkipWithError("the threaded peer needs cells that do not overlap");
        return;
    }
    PeerSource source(scenario);
    // Made once per run, so starting and joining the threads is not part of a sample.
    bench::PeerPool pool(peerThreads());
    std::vector<uint8_t> out(job.dstBytes()), single(job.dstBytes());
    Result& result = results()[scenario.name + "/peerN"];
    result.threads = pool.threads();
    // Compared once per scenario, before the timing, on every byte of both outputs. Later
    // repetitions find 0 or 1 here and skip it.
    if (result.sameAsPeer < 0) {
        pool.crop(job, source.data(), scenario.srcWidth, out.data(), scenario.peerFilter());
        bench::peerCrop(job, source.data(), scenario.srcWidth, single.data(),
                        scenario.peerFilter());
        result.sameAsPeer = out == single ? 1 : 0;
    }
    runPeerTimed(state, scenario.name + "/peerN", source, [&] {
        pool.crop(job, source.data(), scenario.srcWidth, out.data(), scenario.peerFilter());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}

void runCopy(benchmark::State& state, const std::string& name, size_t bytes, bool cold) {
    // At least one byte is allocated, so memcpy gets valid pointers even when there is nothing to
    // copy. Both vectors are filled on construction, so their pages are in place before the
    // timing.
    std::vector<uint8_t> from(std::max<size_t>(bytes, 1), 0x5A), to(std::max<size_t>(bytes, 1));
    runTimed(
        state, name,
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        },
        cold);
}

}  // namespace

// Has to be called before the benchmarks are run. The name given to runCopy() must equal the
// registered one, as it is the key under which the samples are stored and later looked up.
// UseManualTime makes the library count only what SetIterationTime reports, not the untimed steps
// in the loops.
void registerAll() {
    for (const Scenario& s : scenarios()) {
        const bench::Job job =
            bench::makeJob(s.srcWidth, s.srcHeight, s.dstWidth, s.dstHeight, s.faces);
        benchmark::RegisterBenchmark((s.name + "/ours").c_str(), runOurs, s)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((s.name + "/peer").c_str(), runPeer, s)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((s.name + "/peerN").c_str(), runPeerThreads, s)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // The floor is a plain copy of as many bytes as the output has, with warm caches: a
        // yardstick for how fast that much memory can be written.
        benchmark::RegisterBenchmark((s.name + "/floor").c_str(), runCopy, s.name + "/floor",
                                     job.dstBytes(), false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((s.name + "/copy").c_str(), runCopy, s.name + "/copy",
                                     engineCopyBytes(s, job), true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            // A fixed count: every sample first clears 64 MB from the caches,
            // untimed, so a small copy would otherwise run for minutes to fill
            // a minimum of timed work.
            ->Iterations(200);
    }
}

// Stays 0 until an "/ours" benchmark has got through its warm-up.
int llvmpipeThreadsSeen() {
    return g_lpThreads;
}

// Follows the variable llvmpipe itself reads, so both sides get the same number when it is set to
// a positive one: "4" gives 4. Unset, empty, zero or not a number, it falls back to the usable
// cores, and the result is at least 1.
int peerThreads() {
    const char* setting = std::getenv("LP_NUM_THREADS");
    const int asked = setting && *setting ? std::atoi(setting) : 0;
    const int threads = asked > 0 ? asked : static_cast<int>(android::host::usableCores());
    return std::max(threads, 1);
}

}  // namespace bench
