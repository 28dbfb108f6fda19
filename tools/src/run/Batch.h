// vizcrop crop on a batch of photos: each photo read, searched for faces
// (with --faces), cropped and written to the files its name makes from the
// output templates, by workers that each carry one photo at a time through
// all of that, with their own library object, GPU context and face
// detector, on as many threads as the tool may use cores. A photo that
// fails, or has no face, is reported and the others go on.
#pragma once

#include "options/CropOptions.h"

namespace vizcrop_tool {

// Returns the exit code: kExitOk, kExitNoFace when no photo had a face,
// kExitSomeNoFace, or kExitSomeFailed (which wins over the others). Throws
// for what stops the whole batch (the command line, the GPU).
int runBatch(const CropOptions& options);

}  // namespace vizcrop_tool
