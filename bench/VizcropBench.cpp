// The crop benchmark: libVizcrop against the same job on the CPU with libyuv
// (the peer) and a memcpy floor, in one run, and where the library's time
// goes per call (the engine's own CPU time, the host stand-ins' time, GL).
//
//   vizcrop_bench [--soak=N] [--table=FILE] [--data=DIR] [benchmark flags]
//
// --soak=N runs N crops in a row per scenario afterwards and reports resident
// memory and heap allocations per call. --table writes the tables to FILE as
// well; --data writes the growth curves for gnuplot into DIR.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <android/log.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GuardedMemory.h"
#include "ImageRetriever.h"
#include "Instrumentation.h"
#include "OverrunCheck.h"
#include "Workload.h"
#include <vizcrop_host/HostPlatform.h>

namespace {

using Clock = std::chrono::steady_clock;

// ---- scenarios --------------------------------------------------------------

enum class Form { kBytes, kCallerBuffer, kBytesDirect };

struct Scenario {
    std::string name;
    int srcWidth, srcHeight, dstWidth, dstHeight, faces;
    Form form;
    const char* group;  // "" or the growth curve it belongs to
};

std::vector<Scenario> scenarios() {
    std::vector<Scenario> list = {
        {"S1 bytes 1080p->640x480 4 faces", 1920, 1080, 640, 480, 4, Form::kBytes, ""},
        {"S2 buffer 1080p->640x480 4 faces", 1920, 1080, 640, 480, 4, Form::kCallerBuffer, ""},
        {"S3 direct 720p->720p 16 faces", 1280, 720, 1280, 720, 16, Form::kBytesDirect, ""},
        {"S4 bytes 480p->112x112 1 face", 640, 480, 112, 112, 1, Form::kBytes, ""},
    };
    for (int faces : {1, 4, 16, 64}) {
        list.push_back({"S1 faces " + std::to_string(faces), 1920, 1080, 640, 480, faces,
                        Form::kBytes, "faces"});
    }
    for (auto size : {std::pair<int, int>{320, 240}, {640, 480}, {1280, 960}, {1920, 1440}}) {
        list.push_back(
            {"S1 output " + std::to_string(size.first) + "x" + std::to_string(size.second), 1920,
             1080, size.first, size.second, 4, Form::kBytes, "output"});
    }
    return list;
}

bool indirect(const Scenario& s) {
    // The direct path needs a destination fd and an output width the render
    // target's stride already has.
    return s.form != Form::kBytesDirect || s.dstWidth % 32 != 0;
}

// Bytes the engine itself must copy per call: the source once in the byte
// form, the output once on the indirect path.
size_t engineCopyBytes(const Scenario& s, const bench::Job& job) {
    size_t bytes = 0;
    if (s.form != Form::kCallerBuffer) bytes += job.srcBytes();
    if (indirect(s)) bytes += job.dstBytes();
    return bytes;
}

// ---- results ----------------------------------------------------------------

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Result {
    std::vector<double> wallMs, engineMs, standInMs, glMs;
    android::host::Stats stats{};  // summed over the recorded calls
    bench::Allocations allocations{};
    size_t calls() const { return wallMs.size(); }
};

std::map<std::string, Result>& results() {
    static std::map<std::string, Result> all;
    return all;
}

// Every field of Stats is a uint64_t counter.
constexpr size_t kStatFields = sizeof(android::host::Stats) / sizeof(uint64_t);
static_assert(sizeof(android::host::Stats) == kStatFields * sizeof(uint64_t), "counters only");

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

// ---- one crop set-up ----------------------------------------------------------

// Output memory, guarded, from a memfd when the direct path needs its fd.
using Output = guarded_memory::GuardedMemory;

class Crop {
public:
    explicit Crop(const Scenario& s)
        : m_scenario(s),
          m_job(bench::makeJob(s.srcWidth, s.srcHeight, s.dstWidth, s.dstHeight, s.faces)),
          m_frame(bench::makeFrame(s.srcWidth, s.srcHeight, s.faces)),
          m_bytes(m_frame),
          m_output(m_job.dstBytes(), s.form == Form::kBytesDirect) {
        if (!m_retriever.createGPUEnvironment(false))
            throw std::runtime_error("no GPU environment");
        bench::locateLibraries();  // Mesa's driver is loaded by now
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
            for (int row = 0; row < s.srcHeight * 3 / 2; ++row) {
                std::memcpy(static_cast<uint8_t*>(address) + row * stride,
                            m_frame.data() + static_cast<size_t>(row) * s.srcWidth,
                            static_cast<size_t>(s.srcWidth));
            }
            m_buffer->unlock();
        }
    }

    int run() {
        RESOLUTIONDATA srcRes{m_scenario.srcWidth, m_scenario.srcHeight};
        RESOLUTIONDATA dstRes{m_scenario.dstWidth, m_scenario.dstHeight};
        if (m_scenario.form == Form::kCallerBuffer) {
            return m_retriever.doFaceCrop(srcRes, &m_buffer, dstRes, m_output.data(), -1,
                                          m_job.count(), m_job.src.data(), m_job.dst.data());
        }
        return m_retriever.doFaceCrop(srcRes, m_bytes.data(), dstRes, m_output.data(),
                                      m_output.fd(), m_job.count(), m_job.src.data(),
                                      m_job.dst.data());
    }

    const bench::Job& job() const { return m_job; }
    const std::vector<uint8_t>& frame() const { return m_frame; }

private:
    Scenario m_scenario;
    bench::Job m_job;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_bytes;  // what the engine is handed in the byte form
    Output m_output;
    android::sp<android::GraphicBuffer> m_buffer;
    ImageRetriever m_retriever;
};

// ---- the benchmarks -----------------------------------------------------------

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
    g_lpThreads = std::max(g_lpThreads, bench::llvmpipeThreads());
    Result& result = results()[scenario.name + "/ours"];
    // Samples of every run of the benchmark (repetitions, interleaved with
    // the others, included) count: a median over all of them is steadier
    // against other work on the machine than one run's.
    const size_t room = result.wallMs.size() + state.max_iterations;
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
    static std::vector<uint8_t> scratch(64u << 20);
    static uint8_t value = 0;
    std::memset(scratch.data(), ++value, scratch.size());
    benchmark::DoNotOptimize(scratch.data());
}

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

void runPeer(benchmark::State& state, const Scenario& scenario) {
    const bench::Job job = bench::makeJob(scenario.srcWidth, scenario.srcHeight, scenario.dstWidth,
                                          scenario.dstHeight, scenario.faces);
    const std::vector<uint8_t> frame =
        bench::makeFrame(scenario.srcWidth, scenario.srcHeight, scenario.faces);
    std::vector<uint8_t> out(job.dstBytes());
    runTimed(state, scenario.name + "/peer", [&] {
        bench::peerCrop(job, frame.data(), scenario.srcWidth, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}

void runCopy(benchmark::State& state, const std::string& name, size_t bytes, bool cold) {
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
        benchmark::RegisterBenchmark((s.name + "/copy").c_str(), runCopy, s.name + "/copy",
                                     engineCopyBytes(s, job), true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05);
    }
}

// ---- reporting ----------------------------------------------------------------

std::string lpThreadsText(int started) {
    const char* setting = std::getenv("LP_NUM_THREADS");
    char text[96];
    std::snprintf(
        text, sizeof(text), "%d (%s)", started,
        setting && *setting ? (std::string("LP_NUM_THREADS=") + setting).c_str() : "default");
    return text;
}

class Printer {
public:
    explicit Printer(FILE* console, FILE* copy) : m_console(console), m_copy(copy) {}
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        std::fputs(text, m_console);
        std::fputc('\n', m_console);
        if (m_copy) {
            std::fputs(text, m_copy);
            std::fputc('\n', m_copy);
        }
    }

private:
    FILE* m_console;
    FILE* m_copy;
};

double med(const std::string& name) {
    auto it = results().find(name);
    return it == results().end() ? 0 : median(it->second.wallMs);
}

// What the engine may allocate per call: the meshes, their array, the mesh
// creator, the widened copy of a source whose width is not a multiple of 32
// (byte form only) and the converter wrapper.
int allowedEngineAllocations(const Scenario& s) {
    const bool widened = s.form != Form::kCallerBuffer && s.srcWidth % 32 != 0;
    return s.faces + 1 + 1 + (widened ? 1 : 0) + 1;
}

void printTables(Printer& out, int lpThreads) {
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string threads = lpThreadsText(lpThreads);
    char load[64] = "?";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof(load), file)) std::snprintf(load, sizeof(load), "?");
        load[std::strcspn(load, "\n")] = '\0';
        std::fclose(file);
    }
    out.line("Median time per call in ms (one run; ratios from the same run; /proc/loadavg: %s)",
             load);
    out.line("| scenario | ours | peer | floor | ours/peer | llvmpipe threads | cores |");
    out.line("|---|---:|---:|---:|---:|---|---:|");
    for (const Scenario& s : scenarios()) {
        if (results().count(s.name + "/ours") == 0) continue;
        const double ours = med(s.name + "/ours"), peer = med(s.name + "/peer");
        out.line("| %s | %.3f | %.3f | %.3f | %.2f | %s | %u |", s.name.c_str(), ours, peer,
                 med(s.name + "/floor"), peer > 0 ? ours / peer : 0.0, threads.c_str(), cores);
    }
    out.line("%s", "");
    out.line(
        "Where our time goes per call: medians in ms (engine = wall - stand-ins - GL), "
        "the stand-ins' parts as means");
    out.line(
        "| scenario | engine | stand-ins | GL | engine copy floor (cold) | engine/copy | "
        "upload | read-back | RGB->YUV | uploads | skipped | MB up | MB back |");
    out.line("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (const Scenario& s : scenarios()) {
        auto it = results().find(s.name + "/ours");
        if (it == results().end() || it->second.calls() == 0) continue;
        const Result& r = it->second;
        const double calls = static_cast<double>(r.calls());
        const double engine = median(r.engineMs), copy = med(s.name + "/copy");
        char ratio[32];
        if (copy > 0.0005) {
            std::snprintf(ratio, sizeof(ratio), "%.2f", engine / copy);
        } else {
            std::snprintf(ratio, sizeof(ratio), "(nothing to copy)");
        }
        out.line(
            "| %s | %.3f | %.3f | %.3f | %.3f | %s | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f | "
            "%.1f |",
            s.name.c_str(), engine, median(r.standInMs), median(r.glMs), copy, ratio,
            r.stats.uploadNanoseconds / calls / 1e6, r.stats.readBackNanoseconds / calls / 1e6,
            r.stats.yuvConversionNanoseconds / calls / 1e6, r.stats.uploads / calls,
            r.stats.skippedUploads / calls, r.stats.uploadedBytes / calls / 1e6,
            r.stats.readBackBytes / calls / 1e6);
    }
    if (!bench::allocationsCounted()) return;
    out.line("%s", "");
    out.line(
        "Heap allocations per call while the crop runs (operator new by caller; malloc "
        "from anyone, Mesa included)");
    out.line(
        "| scenario | new: engine (allowed) | new: stand-ins | new: other | malloc: all | "
        "malloc: Mesa | malloc: libyuv |");
    out.line("|---|---:|---:|---:|---:|---:|---:|");
    for (const Scenario& s : scenarios()) {
        auto it = results().find(s.name + "/ours");
        if (it == results().end() || it->second.calls() == 0) continue;
        const Result& r = it->second;
        const double calls = static_cast<double>(r.calls());
        out.line("| %s | %.2f (%d) | %.2f | %.2f | %.2f | %.2f | %.2f |", s.name.c_str(),
                 r.allocations.engineNew / calls, allowedEngineAllocations(s),
                 r.allocations.standInNew / calls, r.allocations.otherNew / calls,
                 r.allocations.mallocCalls / calls, r.allocations.mesaMallocCalls / calls,
                 r.allocations.libyuvMallocCalls / calls);
    }
}

void writeCurves(const std::string& dir) {
    FILE* faces = std::fopen((dir + "/growth_faces.dat").c_str(), "w");
    FILE* output = std::fopen((dir + "/growth_output.dat").c_str(), "w");
    if (!faces || !output) {
        std::fprintf(stderr, "vizcrop_bench: cannot write the curves into %s\n", dir.c_str());
        if (faces) std::fclose(faces);
        if (output) std::fclose(output);
        return;
    }
    std::fprintf(faces, "# faces ours_ms peer_ms\n");
    std::fprintf(output, "# megapixels ours_ms peer_ms label\n");
    for (const Scenario& s : scenarios()) {
        const double ours = med(s.name + "/ours"), peer = med(s.name + "/peer");
        if (std::strcmp(s.group, "faces") == 0) {
            std::fprintf(faces, "%d %.4f %.4f\n", s.faces, ours, peer);
        } else if (std::strcmp(s.group, "output") == 0) {
            std::fprintf(output, "%.4f %.4f %.4f %dx%d\n", s.dstWidth * s.dstHeight / 1e6, ours,
                         peer, s.dstWidth, s.dstHeight);
        }
    }
    std::fclose(faces);
    std::fclose(output);
}

// ---- 10,000 calls in a row ------------------------------------------------------

void soak(Printer& out, long calls) {
    constexpr long kSettle = 100;
    constexpr long kSampleEvery = 500;
    out.line("%s", "");
    out.line(
        "%ld calls in a row per scenario: resident memory, and heap allocations per call "
        "over calls %ld to %ld",
        calls, kSettle + 1, calls);
    out.line(
        "| scenario | RSS after %ld (MB) | highest later (MB) | after %ld (MB) | growth (KB) | "
        "new: engine (allowed) | new: stand-ins | new: other | malloc: all | malloc: Mesa | "
        "malloc: libyuv |",
        kSettle, calls);
    out.line("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (const Scenario& s : scenarios()) {
        if (*s.group) continue;
        Crop crop(s);
        size_t settled = 0, highest = 0;
        bench::Allocations before{};
        bool failed = false;
        for (long i = 1; i <= calls && !failed; ++i) {
            if (i == kSettle + 1) before = bench::allocations();
            if (i > kSettle) {
                bench::CountingWindow window;
                failed = crop.run() != 0;
            } else {
                failed = crop.run() != 0;
            }
            if (i == kSettle) settled = bench::residentBytes();
            if (i > kSettle && i % kSampleEvery == 0)
                highest = std::max(highest, bench::residentBytes());
        }
        if (failed) {
            out.line("| %s | failed | | | | | | | | | |", s.name.c_str());
            continue;
        }
        const size_t end = bench::residentBytes();
        highest = std::max(highest, end);
        const bench::Allocations after = bench::allocations();
        const double n = static_cast<double>(calls - kSettle);
        out.line(
            "| %s | %.1f | %.1f | %.1f | %+.0f | %.2f (%d) | %.2f | %.2f | %.2f | %.2f | %.2f |",
            s.name.c_str(), settled / 1e6, highest / 1e6, end / 1e6,
            (static_cast<double>(end) - settled) / 1024.0, (after.engineNew - before.engineNew) / n,
            allowedEngineAllocations(s), (after.standInNew - before.standInNew) / n,
            (after.otherNew - before.otherNew) / n, (after.mallocCalls - before.mallocCalls) / n,
            (after.mesaMallocCalls - before.mesaMallocCalls) / n,
            (after.libyuvMallocCalls - before.libyuvMallocCalls) / n);
    }
}

// Engine lines below WARN are dropped: they are not what is measured.
void quietLogger(const __android_log_message* message) {
    if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
}

}  // namespace

int main(int argc, char** argv) {
    long soakCalls = 0;
    std::string tablePath, dataDir;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--soak=", 7) == 0) {
            soakCalls = std::strtol(argv[i] + 7, nullptr, 10);
        } else if (std::strncmp(argv[i], "--table=", 8) == 0) {
            tablePath = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--data=", 7) == 0) {
            dataDir = argv[i] + 7;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());

    // The converter wrapper prints a message per conversion on standard
    // output; that goes to /dev/null, the benchmark's own output to the
    // original standard output.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    FILE* consoleFile = fdopen(console, "w");
    __gnu_cxx::stdio_filebuf<char> consoleBuffer(consoleFile, std::ios::out);
    std::ostream consoleStream(&consoleBuffer);

    __android_log_set_logger(quietLogger);
    bench::locateLibraries();

    benchmark::Initialize(&restCount, rest.data());
    registerAll();
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&consoleStream);
    reporter.SetErrorStream(&consoleStream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    consoleStream.flush();

    FILE* tableFile = tablePath.empty() ? nullptr : std::fopen(tablePath.c_str(), "w");
    Printer out(consoleFile, tableFile);
    out.line("%s", "");
    printTables(out, g_lpThreads);
    if (!dataDir.empty()) writeCurves(dataDir);
    if (soakCalls > 0) soak(out, soakCalls);
    if (tableFile) std::fclose(tableFile);
    // Every figure above is void if the converter refused a conversion: a
    // device converter would have overrun the memory it was handed.
    const long overruns = testing_support::converterOverruns();
    if (overruns != 0) {
        std::fprintf(consoleFile, "\nFAILED: the converter refused %ld conversion(s) for memory "
                                  "too small (%s)\n",
                     overruns, overruns < 0 ? "the library does not count them" : "see stderr");
    }
    std::fflush(consoleFile);
    benchmark::Shutdown();
    return overruns == 0 ? 0 : 1;
}
