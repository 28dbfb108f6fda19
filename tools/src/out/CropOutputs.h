// The writers of `vizcrop crop`, one for each --out and --preview, opened
// (and so checked writable) before any frame is cropped.
#pragma once

#include <memory>
#include <vector>

#include "options/CropOptions.h"
#include "in/FrameReader.h"
#include "out/FrameWriter.h"

namespace vizcrop_tool {

// Throws a usage ToolError when two outputs name one file, and a file one
// when an output cannot be written. `reader` must outlive the writers.
std::vector<std::unique_ptr<FrameWriter>> openCropOutputs(const CropOptions& options,
                                                          const FrameReader& reader);

}  // namespace vizcrop_tool
