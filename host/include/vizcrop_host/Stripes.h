// The stand-ins' conversion threads: a small pool that shares the stripes of
// one job (rows of a frame) with the caller.
#pragma once

#include <type_traits>

namespace android {
namespace host {

// The cores this process may run on: its affinity (taskset and cgroups
// narrow it), not the machine's count.
unsigned usableCores();

// Threads the stand-ins convert with, the caller's included: the cores the
// process may run on, at most 8, or VIZCROP_HOST_THREADS (read once).
unsigned stripeThreads();

// Rows a stripe of `width`-pixel rows needs to be worth another thread.
int minStripeRows(int width);

// Calls work(context, first, end) for row ranges that cover [0, rows), each
// starting at a multiple of `multiple` and, but for the last, at least
// `minRows` long, spread over stripeThreads() threads; returns when all are
// done. Ranges run concurrently, so work must only touch its own rows.
void forEachStripe(int rows, int multiple, int minRows,
                   void (*work)(void* context, int first, int end), void* context);

template <typename Work>
void forEachStripe(int rows, int multiple, int minRows, Work&& work) {
    using Callable = std::remove_reference_t<Work>;
    forEachStripe(
        rows, multiple, minRows,
        [](void* context, int first, int end) { (*static_cast<Callable*>(context))(first, end); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace host
}  // namespace android
