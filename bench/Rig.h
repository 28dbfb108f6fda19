// The benchmark rig: one crop set up as a scenario says, the registered
// benchmarks (ours, the libyuv peer, a memcpy floor and the engine's copy
// floor), and the samples they record.
#pragma once

#include <ui/GraphicBuffer.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GuardedMemory.h"
#include "ImageRetriever.h"
#include "Instrumentation.h"
#include "Scenarios.h"
#include "Workload.h"
#include <vizcrop_host/HostPlatform.h>

namespace bench {

double median(std::vector<double> values);

struct Result {
    std::vector<double> wallMs, engineMs, standInMs, glMs;
    // "/ours": our output against the peer's on the same frame (dB; NaN when
    // the jobs differ, as with turned faces). "/peerN": whether the threaded
    // peer's bytes are the single-threaded peer's (-1 not checked).
    double psnr = -1;
    int sameAsPeer = -1;
    int threads = 0;  // "/peer" and "/peerN": threads the peer ran on
    android::host::Stats stats{};  // summed over the recorded calls
    Allocations allocations{};
    size_t calls() const { return wallMs.size(); }
};

// Samples by benchmark name ("<scenario>/ours", "/peer", "/peerN" (the peer on
// as many threads as ours), "/floor", "/copy").
std::map<std::string, Result>& results();

// The median wall time of a benchmark's samples; 0 when it did not run.
double med(const std::string& name);

// One engine object set up for a scenario, with its source and output.
class Crop {
public:
    explicit Crop(const Scenario& s);  // throws std::runtime_error without a GPU
    ~Crop();
    // For a changing source: locks the caller's buffer for writing and
    // writes the next frame into it (untimed); run() unlocks it, so the
    // host's work for the new bytes counts as part of the crop.
    void write();
    int run();

    const Job& job() const { return m_job; }
    // The frame the last run() cropped.
    const std::vector<uint8_t>& frame() const { return m_frames[m_current]; }
    const uint8_t* output() const { return m_output.data(); }

private:
    Scenario m_scenario;
    Job m_job;
    std::vector<uint8_t> m_frames[2];  // the second only for a changing source
    int m_current = 0;
    bool m_writing = false;  // the buffer is locked for write()'s frame
    std::vector<uint8_t> m_bytes;  // what the engine is handed in the byte form
    guarded_memory::GuardedMemory m_output;  // from a memfd when the direct path needs its fd
    android::sp<android::GraphicBuffer> m_buffer;
    std::vector<float> m_angles;  // one a face, for the turned scenarios
    ImageRetriever m_retriever;
};

// Registers every scenario's benchmarks with Google Benchmark.
void registerAll();

// Rasteriser threads seen while a crop environment was alive.
int llvmpipeThreadsSeen();

// Threads of the threaded peer: LP_NUM_THREADS when set, else the cores this
// process may use, as llvmpipe chooses its own.
int peerThreads();

}  // namespace bench
