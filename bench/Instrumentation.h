// What the benchmark measures besides wall time: time the engine spends inside
// GL and EGL calls it makes itself, heap allocations made while a crop runs
// (who made them), resident memory, and how many rasteriser threads llvmpipe
// started.
//
// GL and EGL time: this program defines every GL and EGL entry point the
// engine imports. The dynamic linker binds the engine's calls to these (the
// executable comes first in the lookup order); each forwards to the real one
// and adds the time to a counter when the call came from libVizcrop itself.
// Calls from the host stand-ins are not counted here: they are part of the
// stand-ins' own time (android::host::stats()).
//
// Allocations: operator new and malloc are replaced while this program runs;
// they count only inside a CountingWindow, and operator new sorts its callers
// into the engine, the stand-ins and everything else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct GlTime {
    uint64_t nanoseconds;  // inside GL/EGL calls made by the engine
    uint64_t calls;
};
GlTime engineGlTime();

struct Allocations {
    uint64_t engineNew;          // operator new called from libVizcrop
    uint64_t standInNew;         // operator new called from the host stand-ins
    uint64_t otherNew;           // operator new called from anywhere else
    uint64_t mallocCalls;        // malloc, calloc and realloc from anyone, operator new's included
    uint64_t mesaMallocCalls;    // the part called from Mesa's and the GL dispatch libraries
    uint64_t libyuvMallocCalls;  // the part called from libyuv (row buffers of its conversions)
};
Allocations allocations();
// False in sanitizer builds, where the sanitizer owns the allocator.
bool allocationsCounted();

// Allocations are counted while one of these lives (not nested).
class CountingWindow {
public:
    CountingWindow();
    ~CountingWindow();
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;
};

// Resident set size of this process in bytes.
size_t residentBytes();

// Rasteriser threads llvmpipe has started in this process (threads named
// "llvmpipe-N"); 0 before the first context.
int llvmpipeThreads();

// Finds the address ranges of libVizcrop, the stand-ins and Mesa; call again
// once a library is loaded later (Mesa's driver comes with the first display),
// and not while anything is counted.
void locateLibraries();

}  // namespace bench
