// The options of `vizcrop crop`, read and checked against each other.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/Cropper.h"
#include "rects/FaceBoxes.h"
#include "Geometry.h"
#include "out/OutputFormat.h"
#include "out/Preview.h"
#include "rects/RectSchedule.h"

namespace vizcrop_tool {

// The most crop workers --jobs takes.
constexpr int kMaxJobs = 64;

struct OutputArgument {
    std::string path;  // "-" for standard output
    OutputFormat format;
};

struct CropOptions {
    bool help = false;
    // Each --in in order: a file, a folder of photos, or "-" for standard
    // input (alone).
    std::vector<std::string> inputs;
    std::optional<Size> inputSize;  // raw input only
    Size outputSize;
    uint32_t background = 0xFF000000u;
    RectArgumentsByFrame rects;  // by the frame they start at; --rect ones at frame 0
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
    std::vector<OutputArgument> outputs;
    std::string preview;  // empty when not asked for
    Size previewSize{kDefaultPreviewWidth, kDefaultPreviewHeight};  // the most it may take
    std::string noFaceList;  // a batch's photos without a face go here too; empty: not asked
    int quality = 90;     // JPEG and WebP outputs (WebP lossless at 100)
    JpegChroma chroma = JpegChroma::k420;  // JPEG outputs
    bool strip = false;   // --strip: pictures keep none of the photo's metadata
    SourceForm source = SourceForm::kBytes;
    bool direct = false;
    bool force = false;
    bool verbose = false;
};

// Whether the crop is a batch of photos: more than one --in, a folder, or an
// output named by a template ({name}, {n}, {face}).
bool isBatch(const CropOptions& options);

// The landmark model --align reads: --landmarks, or libdlib-data's.
std::string landmarkModel(const CropOptions& options);

// Reads the arguments after "crop". Throws a usage ToolError for anything
// missing, unknown, given twice, unreadable or contradictory (and a file one
// for a rectangle file that cannot be opened).
CropOptions parseCropOptions(const std::vector<std::string>& args);

}  // namespace vizcrop_tool
