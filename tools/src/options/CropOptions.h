// The options of `vizcrop crop`, read and checked against each other.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/Cropper.h"
#include "rects/FaceBoxes.h"
#include "Geometry.h"
#include "in/ColourRange.h"
#include "outputs/OutputPlan.h"
#include "rects/RectSchedule.h"

namespace vizcrop_tool {

// The most crop workers --jobs takes.
constexpr int kMaxJobs = 64;

struct CropOptions {
    bool help = false;
    // Each --in in order: a file, a folder of photos, or "-" for standard
    // input (alone).
    std::vector<std::string> inputs;
    std::optional<Size> inputSize;  // raw input only
    ColourRange range = ColourRange::kUnstated;  // --range, raw input only
    Size outputSize;
    uint32_t background = 0xFF000000u;
    RectArgumentsByFrame rects;  // by the frame they start at; --rect ones at frame 0
    // A batch's rectangles for single photos, by the photo's path: the
    // sections of the --rects file; the photos without one take `rects`.
    std::map<std::string, std::vector<RectArgument>> photoRects;
    bool faces = false;
    FaceBoxSettings faceBoxes;  // --face-margin, --largest
    int minFace = 0;            // 0: not given
    bool align = false;         // --align: faces turned so the eyes are level
    std::string landmarks;      // --landmarks, the model --align reads; empty: not given
    int detectEvery = 0;        // 0: not given
    bool printRects = false;
    int jobs = 0;  // 0: not given, the tool chooses
    bool gridLayout = false;
    bool keepAspect = false;
    // --out, --preview, --preview-size, --no-face-list, --quality, --force,
    // and --out-size again, for the writers.
    OutputPlan out;
    // A batch of photos: more than one --in, a folder, or an output named by
    // a template ({name}, {n}, {face}).
    bool batch = false;
    bool noMkdir = false;       // --no-mkdir: a batch's missing output folders refused, not made
    bool skipExisting = false;  // --skip-existing: a batch passes over photos already written
    // Files read besides the inputs (--rects, --landmarks), never written.
    std::vector<std::string> readFiles;
    SourceForm source = SourceForm::kBytes;
    bool direct = false;
    bool verbose = false;
    // --report FILE ("-": standard output), JSON Lines, one object a photo;
    // empty: none.
    std::string report;
    bool dryRun = false;                  // --dry-run: detect and report, write no image
    std::optional<double> faceThreshold;  // --face-threshold, dlib's adjustment
    bool recursive = false;               // --recursive
    bool followLinks = false;             // --follow-links
    // --shard K/N: this run takes part K (from 0) of N.
    int shardIndex = 0;
    int shardCount = 1;
};

// The landmark model --align reads: --landmarks, or libdlib-data's.
std::string landmarkModel(const CropOptions& options);

// Reads the arguments after "crop". Throws a usage ToolError for anything
// missing, unknown, given twice, unreadable or contradictory (and a file one
// for a rectangle file that cannot be opened).
CropOptions parseCropOptions(const std::vector<std::string>& args);

}  // namespace vizcrop_tool
