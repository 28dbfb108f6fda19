// The benchmark rig (see Rig.h).
#include "Rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace bench {

// Takes a copy, so sorting leaves the caller's samples in the order they were measured. {3, 1, 2}
// gives 2, {4, 1, 2, 3} gives 2.5 and an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Keys are the scenario name plus "/ours", "/peer", "/floor" or "/copy". A std::map keeps
// references to its entries valid while others are added, which runOurs and runTimed rely on.
std::map<std::string, Result>& results() {
    static std::map<std::string, Result> all;
    return all;
}

namespace {

// Every field of Stats is a uint64_t counter.
constexpr size_t kStatFields = sizeof(android::host::Stats) / sizeof(uint64_t);
// This checks the size alone. That each field is a uint64_t remains a rule for whoever extends
// Stats, as combine treats the struct as an array of them.
static_assert(sizeof(android::host::Stats) == kStatFields * sizeof(uint64_t), "counters only");

// Works on the struct as an array, so a new counter is included without a change here. memcpy
// avoids reading the struct through a pointer of another type. When subtracting, a must be the
// later snapshot, or the unsigned values wrap.
android::host::Stats combine(const android::host::Stats& a, const android::host::Stats& b,
                             int sign) {
    uint64_t x[kStatFields], y[kStatFields];
    std::memcpy(x, &a, sizeof(x));
    std::memcpy(y, &b, sizeof(y));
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

// Uses find, since operator[] would create an empty entry and make printTables believe the
// scenario had run.
double med(const std::string& name) {
    auto it = results().find(name);
    return it == results().end() ? 0 : median(it->second.wallMs);
}

// Prepares everything that should stay out of the timed calls: rectangles, frame, output memory
// and GPU environment. There is one angle per rectangle, all set to the scenario's angle.
Crop::Crop(const Scenario& s)
    : m_scenario(s),
      m_job(bench::makeJob(s.srcWidth, s.srcHeight, s.dstWidth, s.dstHeight, s.faces)),
      m_frame(bench::makeFrame(s.srcWidth, s.srcHeight, s.faces)),
      m_bytes(m_frame),
      m_output(m_job.dstBytes(), s.form == Form::kBytesDirect),
      m_angles(static_cast<size_t>(m_job.count()), s.angle) {
    if (!m_retriever.createGPUEnvironment(false))
        throw std::runtime_error("no GPU environment");
    bench::locateLibraries();  // Mesa's driver is loaded by now
    // Rounds the width up to a multiple of 32: 1080 becomes 1088, and 1920 stays as it is.
    m_retriever.setViewport((s.dstWidth + 31) / 32 * 32, s.dstHeight);
    m_retriever.setBackgroundColor(static_cast<int>(m_job.background));
    if (s.form == Form::kCallerBuffer) {
        m_buffer = new android::GraphicBuffer(
            static_cast<uint32_t>(s.srcWidth), static_cast<uint32_t>(s.srcHeight),
            HAL_PIXEL_FORMAT_YCrCb_420_SP,
            GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
        void* address = nullptr;
        m_buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address);
        const size_t stride = m_buffer->getStride();
        // The format has a full-height luma plane followed by interleaved chroma of half the
        // height, so 1080 lines make 1620 rows. They are copied one by one because the buffer's
        // stride may exceed the frame's width.
        for (int row = 0; row < s.srcHeight * 3 / 2; ++row) {
            std::memcpy(static_cast<uint8_t*>(address) + row * stride,
                        m_frame.data() + static_cast<size_t>(row) * s.srcWidth,
                        static_cast<size_t>(s.srcWidth));
        }
        m_buffer->unlock();
    }
}

// Picks one of four calls: turned or upright, from a graphics buffer or from plain bytes. With a
// graphics buffer the descriptor argument is -1; otherwise it is the output's own. Callers treat
// any status but 0 as failure.
int Crop::run() {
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

constexpr int kWarmUpCalls = 3;

// Rasteriser threads seen while a crop environment was alive.
int g_lpThreads = 0;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void runOurs(benchmark::State& state, const Scenario& scenario) {
    Crop crop(scenario);
    for (int i = 0; i < kWarmUpCalls; ++i) {
        if (crop.run() != 0) {
            state.SkipWithError("doFaceCrop failed");
            return;
        }
    }
    // Read while crop is still alive, since the threads belong to its environment. The maximum
    // over all scenarios is kept.
    g_lpThreads = std::max(g_lpThreads, bench::llvmpipeThreads());
    Result& result = results()[scenario.name + "/ours"];
    // Samples of every run of the benchmark (repetitions, interleaved with
    // the others, included) count: a median over all of them is steadier
    // against other work on the machine than one run's.
    const size_t room = result.wallMs.size() + state.max_iterations;
    // Reserved up front so that adding samples does not move the vectors between iterations.
    result.wallMs.reserve(room);
    result.engineMs.reserve(room);
    result.standInMs.reserve(room);
    result.glMs.reserve(room);
    for (auto _ : state) {
        const android::host::Stats statsBefore = android::host::stats();
        const bench::GlTime glBefore = bench::engineGlTime();
        const bench::Allocations allocBefore = bench::allocations();
        const auto start = Clock::now();
        int status;
        {
            // The window covers the crop alone, so the bookkeeping below is not counted as
            // allocations.
            bench::CountingWindow window;
            status = crop.run();
        }
        const double wall = millisecondsSince(start);
        // Leaves before anything is stored, so the four sample lists keep equal lengths and match
        // the summed stats.
        if (status != 0) {
            state.SkipWithError("doFaceCrop failed");
            return;
        }
        const android::host::Stats spent = android::host::stats() - statsBefore;
        const double gl = (bench::engineGlTime().nanoseconds - glBefore.nanoseconds) / 1e6;
        const double standIn = spent.nanoseconds / 1e6;
        const bench::Allocations allocAfter = bench::allocations();
        // Google Benchmark expects seconds here: 12.5 ms is passed as 0.0125.
        state.SetIterationTime(wall / 1e3);
        result.wallMs.push_back(wall);
        result.standInMs.push_back(standIn);
        result.glMs.push_back(gl);
        result.engineMs.push_back(wall - standIn - gl);
        add(result.stats, spent);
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
    // 64 MiB, allocated once and kept. The fill value changes with every call, so each pass really
    // writes new contents.
    static std::vector<uint8_t> scratch(64u << 20);
    static uint8_t value = 0;
    std::memset(scratch.data(), ++value, scratch.size());
    benchmark::DoNotOptimize(scratch.data());
}

// Calls work once untimed, so first-use costs fall outside the samples, then times each iteration
// by hand. Manual timing is what allows the eviction to be left out.
template <typename Work>
void runTimed(benchmark::State& state, const std::string& name, Work work, bool cold = false) {
    work();
    Result& result = results()[name];
    result.wallMs.reserve(result.wallMs.size() + state.max_iterations);
    for (auto _ : state) {
        if (cold) evictCaches();
        const auto start = Clock::now();
        work();
        const double wall = millisecondsSince(start);
        state.SetIterationTime(wall / 1e3);
        result.wallMs.push_back(wall);
    }
}

// Builds its job and frame with the same arguments as Crop, so both sides work on the same input.
void runPeer(benchmark::State& state, const Scenario& scenario) {
    const bench::Job job = bench::makeJob(scenario.srcWidth, scenario.srcHeight, scenario.dstWidth,
                                          scenario.dstHeight, scenario.faces);
    const std::vector<uint8_t> frame =
        bench::makeFrame(scenario.srcWidth, scenario.srcHeight, scenario.faces);
    std::vector<uint8_t> out(job.dstBytes());
    runTimed(state, scenario.name + "/peer", [&] {
        bench::peerCrop(job, frame.data(), scenario.srcWidth, out.data());
        // These two keep the compiler from dropping writes whose result is never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}

void runCopy(benchmark::State& state, const std::string& name, size_t bytes, bool cold) {
    // At least one byte each, so data() is a usable pointer even when bytes is 0; the copy then
    // does nothing and its time stays near zero.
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

// Registers four benchmarks per scenario. The suffixes must match the keys that printTables and
// writeCurves look up. The job is built here only to work out the two copy sizes.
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
        benchmark::RegisterBenchmark((s.name + "/floor").c_str(), runCopy, s.name + "/floor",
                                     job.dstBytes(), false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // The copy runs cold, unlike the floor above. Eviction is not part of the manual time, so
        // the short minimum time limits how many 64 MiB fills are needed to reach it.
        benchmark::RegisterBenchmark((s.name + "/copy").c_str(), runCopy, s.name + "/copy",
                                     engineCopyBytes(s, job), true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05);
    }
}

// Stays 0 until a runOurs has got through its warm-up calls.
int llvmpipeThreadsSeen() {
    return g_lpThreads;
}

}  // namespace bench
