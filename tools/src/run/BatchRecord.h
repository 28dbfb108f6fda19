// What a batch records of each photo for --report, one JSON object a line;
// the split of a batch into shards (--shard); and the folders its outputs go
// to, made as needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"
#include "in/BatchInputs.h"
#include "outputs/OutputPlan.h"
#include "rects/FaceLandmarks.h"

namespace vizcrop_tool {

struct FaceRecord {
    ROIDATA box{};      // the detector's box, in pixels of the photo as shown
    double angle = 0;   // the eyes' tilt with --align; 0 otherwise
    double score = 0;   // the detector's score
    std::vector<FacePoint> landmarks;  // the 68, with --align
};

// One line of the report. Statuses: "written"; "dry run" (--dry-run: the
// outputs are the names that would have been written); "no face";
// "skipped" and "failed", each with its reason.
struct PhotoRecord {
    std::string path;
    int number = 0;       // {n}, the same in every shard
    Size size;            // as shown; 0x0 when the photo could not be read
    int orientation = 0;  // EXIF orientation, 1 to 8 (1 for a PNG); 0: not read
    std::string status;
    std::string reason;
    std::vector<FaceRecord> faces;
    std::vector<std::string> outputs;
};

std::string toJson(const PhotoRecord& record);

// The EXIF orientation of the photo at `path` (1 for a PNG or a JPEG
// without one), and the size of a JPEG as shown; 0 when not read.
int photoOrientation(const std::string& path, Size* jpegSize);

// --shard K/N: part `index` (from 0) of `count`.
struct Shard {
    int index = 0;
    int count = 1;
};

// Whether the photo at `path` (as listed) is of the shard: a 64-bit FNV-1a
// hash of the path's bytes, modulo the count. The same on every machine, so
// N runs of the same list split it with every photo in exactly one part.
bool inShard(const std::string& path, Shard shard);

// Throws a usage ToolError when the report's `path` is a name one of the
// outputs of `photos` would take (a face's included).
void refuseReportClash(const std::string& path, const OutputPlan& plan,
                       const std::vector<BatchPhoto>& photos,
                       const std::vector<OutputSet>& sets);

}  // namespace vizcrop_tool
