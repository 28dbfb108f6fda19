// The options of `vizcrop crop`, read and checked against each other.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Cropper.h"
#include "Geometry.h"
#include "OutputFormat.h"
#include "RectSchedule.h"

namespace vizcrop_tool {

// The most crop workers --jobs takes.
constexpr int kMaxJobs = 64;

struct OutputSpec {
    std::string path;  // "-" for standard output
    OutputFormat format;
};

struct CropOptions {
    bool help = false;
    std::string input;              // "-" for standard input
    std::optional<Size> inputSize;  // raw input only
    Size outputSize;
    uint32_t background = 0xFF000000u;
    FrameSpecs rects;  // by the frame they start at; --rect ones at frame 0
    bool faces = false;
    int detectEvery = 0;  // 0: not given
    bool printRects = false;
    int jobs = 0;  // 0: not given, the tool chooses
    bool gridLayout = false;
    bool keepAspect = false;
    std::vector<OutputSpec> outputs;
    std::string preview;  // empty when not asked for
    int quality = 90;     // JPEG outputs
    SourceForm source = SourceForm::kBytes;
    bool direct = false;
    bool force = false;
    bool verbose = false;
};

// Reads the arguments after "crop". Throws a usage ToolError for anything
// missing, unknown, given twice, unreadable or contradictory (and a file one
// for a rectangle file that cannot be opened).
CropOptions parseCropOptions(const std::vector<std::string>& args);

}  // namespace vizcrop_tool
