// The writers of one crop, one for each output file and the preview, opened
// (and so checked writable) before any frame is cropped.
#pragma once

#include <memory>
#include <vector>

#include "in/FrameReader.h"
#include "outputs/FrameWriter.h"
#include "outputs/OutputPlan.h"

namespace vizcrop_tool {

// `outputs` are settled names (distinct, none an input). Throws a file
// ToolError when an output cannot be written. `reader` must outlive the
// writers.
std::vector<std::unique_ptr<FrameWriter>> openCropOutputs(const OutputSet& outputs,
                                                          const WriteSettings& settings,
                                                          const FrameReader& reader);

}  // namespace vizcrop_tool
