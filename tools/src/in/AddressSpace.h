// The address space a process may take (ulimit -v), and what the tool's
// big pieces take of it, so that work too big for what is left is refused
// or cut down with a message before it is started: Mesa and LLVM do not
// come back from an allocation that fails while they set up a GPU context
// or compile a shader, but end the process.
#pragma once

#include <cstdint>

namespace vizcrop_tool {

// The address space this process may still take (RLIMIT_AS less what it has
// taken), in bytes; the largest value without a limit.
uint64_t addressSpaceLeft();

// The first GPU context's set-up: Mesa's llvmpipe and LLVM, and a
// rasteriser thread a core (LP_NUM_THREADS, or the cores this process may
// use), each of which takes its own stack and allocation arena. Measured on
// batches of small photos: 383 MB with no rasteriser thread, and 144 MB more
// for each.
uint64_t gpuSetUpBytes();

// Each further GPU context of the process, its worker thread and the
// shaders it compiles: about 72 MB measured, with room for the JIT.
constexpr uint64_t kFurtherWorkerBytes = uint64_t{96} << 20;

// What a batch keeps free for its photos' decodes when it starts a worker.
constexpr uint64_t kBatchPhotoRoom = uint64_t{256} << 20;

// Until this is called, the photos decoded are taken to come before the
// GPU's set-up (a single crop decodes first), so the room they are given is
// what the set-up leaves; a batch sets its workers up first, then calls it.
void gpuIsSetUp();

// The address space a decoded photo and its crop may take: what is left,
// less the GPU's set-up while that is still to come.
uint64_t addressSpaceForPhotos();

}  // namespace vizcrop_tool
