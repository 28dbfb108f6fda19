// The benchmark's tables and curves (see Report.h).
#include "Report.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vizcrop_host/Stripes.h>

#include "ReductionFilter.h"
#include "Rig.h"

namespace bench {
namespace {

// Gives for example "8 (LP_NUM_THREADS=8)", or "8 (default)" when the variable is unset or empty.
// The temporary string lives until snprintf returns, so its c_str() stays valid for the call.
std::string lpThreadsText(int started) {
    const char* setting = std::getenv("LP_NUM_THREADS");
    char text[96];
    std::snprintf(
        text, sizeof(text), "%d (%s)", started,
        setting && *setting ? (std::string("LP_NUM_THREADS=") + setting).c_str() : "default");
    return text;
}

}  // namespace

// Reads the samples that the benchmarks left in results(), so it has to run after them. Rows are
// found by name, the scenario's plus "/ours", "/peer", "/peerN", "/floor" or "/copy", and these
// must match what registerAll() uses.
void printTables(Printer& out, int lpThreads) {
    // The cores this run may use (taskset narrows them), not the machine's.
    const unsigned cores = android::host::usableCores();
    const std::string threads = lpThreadsText(lpThreads);
    // The "?" stays in place when the file cannot be opened, so the heading is printed either way.
    char load[64] = "?";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof(load), file)) std::snprintf(load, sizeof(load), "?");
        load[std::strcspn(load, "\n")] = '\0';
        std::fclose(file);
    }
    out.line(
        "Median time per call in ms (one run; ratios from the same run; %u cores usable; "
        "/proc/loadavg: %s)",
        cores, load);
    out.line(
        "ours: llvmpipe threads %s. peer: libyuv on 1 thread. peer xN: the same libyuv calls "
        "spread over %d threads (the background in bands, each face's luma and chroma planes "
        "apart; a call has 8 + 2 x faces pieces, so few faces keep few threads busy).",
        threads.c_str(), peerThreads());
    out.line(
        "PSNR: our output against the peer's for the same frame, every byte (luma and chroma); "
        "turned faces have no peer (libyuv does not turn). Filter-on rows: the peer uses "
        "libyuv's box filter.");
    out.line(
        "| scenario | ours | peer (1 thread) | ours/peer | peer xN | ours/peer xN | floor | "
        "PSNR ours vs peer (dB) | peer xN = peer |");
    out.line("|---|---:|---:|---:|---:|---:|---:|---:|---|");
    for (const Scenario& s : scenarios()) {
        // A scenario that was not run gets no row. Testing with count() first matters because
        // operator[] below would create an empty entry for it.
        if (results().count(s.name + "/ours") == 0) continue;
        const double ours = med(s.name + "/ours"), peer = med(s.name + "/peer");
        const double peerN = med(s.name + "/peerN");
        const Result& mine = results()[s.name + "/ours"];
        const Result& threaded = results()[s.name + "/peerN"];
        char quality[32];
        // NaN marks a scenario the peer cannot reproduce, as psnrAgainstPeer() returns for turned
        // faces.
        if (std::isnan(mine.psnr)) {
            std::snprintf(quality, sizeof(quality), "-");
        } else {
            std::snprintf(quality, sizeof(quality), "%.1f", mine.psnr);
        }
        // A ratio below 1 means ours was faster: 2 ms against 4 ms prints 0.50. A peer that did
        // not run has a median of 0, and the ratio is then printed as 0.00 instead of being
        // divided. A negative sameAsPeer means the outputs were not compared and prints "?".
        out.line("| %s | %.3f | %.3f | %.2f | %.3f (%d threads) | %.2f | %.3f | %s | %s |",
                 s.name.c_str(), ours, peer, peer > 0 ? ours / peer : 0.0, peerN,
                 threaded.threads, peerN > 0 ? ours / peerN : 0.0, med(s.name + "/floor"),
                 quality,
                 threaded.sameAsPeer < 0 ? "?" : threaded.sameAsPeer ? "yes" : "NO");
    }
    if (!kHaveReductionFilter) {
        out.line(
            "Filter-on rows (F1, F2): not built, this ImageRetriever has no "
            "setReductionFilter(bool); they appear by themselves once it has.");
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
        // An entry can exist without samples, since runOurs() creates it before its timed loop.
        // Skipping it keeps the per-call divisions below from dividing by zero.
        if (it == results().end() || it->second.calls() == 0) continue;
        const Result& r = it->second;
        const double calls = static_cast<double>(r.calls());
        const double engine = median(r.engineMs), copy = med(s.name + "/copy");
        char ratio[32];
        // Below half a microsecond the copy is mostly the cost of reading the clock, and a ratio
        // to it would say nothing.
        if (copy > 0.0005) {
            std::snprintf(ratio, sizeof(ratio), "%.2f", engine / copy);
        } else {
            std::snprintf(ratio, sizeof(ratio), "(nothing to copy)");
        }
        // The stats are totals over the recorded calls: 3,000,000 ns over 2 calls becomes 1.5 ms.
        // Since calls is a double, counts keep their fractions too, and one upload in four calls
        // shows as 0.25.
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
        // Averages again, so an allocation made in one call out of four shows as 0.25. The number
        // in brackets is what allowedEngineAllocations() grants the scenario, to be read against
        // the engine's figure.
        out.line("| %s | %.2f (%d) | %.2f | %.2f | %.2f | %.2f | %.2f |", s.name.c_str(),
                 r.allocations.engineNew / calls, allowedEngineAllocations(s),
                 r.allocations.standInNew / calls, r.allocations.otherNew / calls,
                 r.allocations.mallocCalls / calls, r.allocations.mesaMallocCalls / calls,
                 r.allocations.libyuvMallocCalls / calls);
    }
}

// The directory has to exist already, as fopen does not create it. Both files are needed: if one
// cannot be opened the other is closed and no data is written.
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
        // med() returns 0 for a name without samples, so a scenario left out of the run still gets
        // a line, with zero times.
        const double ours = med(s.name + "/ours"), peer = med(s.name + "/peer");
        if (std::strcmp(s.group, "faces") == 0) {
            std::fprintf(faces, "%d %.4f %.4f\n", s.faces, ours, peer);
        } else if (std::strcmp(s.group, "output") == 0) {
            // Dividing by 1e6 makes the x value a fraction: 1920x1080 is written as 2.0736, with
            // the size itself as the label.
            std::fprintf(output, "%.4f %.4f %.4f %dx%d\n", s.dstWidth * s.dstHeight / 1e6, ours,
                         peer, s.dstWidth, s.dstHeight);
        }
    }
    std::fclose(faces);
    std::fclose(output);
}

}  // namespace bench
