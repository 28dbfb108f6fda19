// The long run (see Soak.h).
#include "Soak.h"

#include <algorithm>

#include "Rig.h"

namespace bench {

// Measures growth from a reading taken once the first kSettle calls are done, so one-time setup in
// the early calls stays out of the figures. The per-call averages divide by calls - kSettle, so
// calls has to exceed kSettle.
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
        // A non-empty group marks a point of a growth curve; those scenarios are left out here.
        if (*s.group) continue;
        Crop crop(s);
        size_t settled = 0, highest = 0;
        bench::Allocations before{};
        bool failed = false;
        for (long i = 1; i <= calls && !failed; ++i) {
            // Read just before call 101, so the difference taken after the loop covers exactly
            // calls - kSettle calls.
            if (i == kSettle + 1) before = bench::allocations();
            crop.write();
            if (i > kSettle) {
                // Opened after write(), so the window spans run() alone.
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
        // Samples fall on multiples of 500: with 1200 calls the last is at 1000, and this adds the
        // state after call 1200.
        highest = std::max(highest, end);
        const bench::Allocations after = bench::allocations();
        const double n = static_cast<double>(calls - kSettle);
        // The growth is subtracted as doubles because both sizes are unsigned and a shrinking
        // process must show a negative number.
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

}  // namespace bench
