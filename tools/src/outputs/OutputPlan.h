// What a crop writes, as the command line gave it: the outputs (paths or
// templates) with their formats, the preview, the list of photos without a
// face, and how every writer writes. The writers take this, never the whole
// options; whether the run is a batch is decided once, here.
#pragma once

#include <string>
#include <vector>

#include "Geometry.h"
#include "outputs/OutputFormat.h"
#include "outputs/OutputNames.h"
#include "outputs/Preview.h"

namespace vizcrop_tool {

// One --out: a path ("-" for standard output) or a template.
struct OutputTemplate {
    NameTemplate name;
    OutputFormat format;
};

// One output file of one crop, named.
struct OutputFile {
    std::string path;  // "-" for standard output
    OutputFormat format;
};

// What every writer of a run shares.
struct WriteSettings {
    Size size;                                                      // of each output frame
    int quality = 90;                       // JPEG and WebP outputs (WebP lossless at 100)
    JpegChroma chroma = JpegChroma::k420;   // JPEG outputs
    bool strip = false;  // --strip: pictures keep none of the photo's metadata
    Size previewSize{kDefaultPreviewWidth, kDefaultPreviewHeight};  // the most it may take
    bool force = false;  // write over an existing file (never an input)
};

// The files one crop writes: a photo's (with its preview), or one face's.
struct OutputSet {
    std::vector<OutputFile> files;
    std::string preview;  // empty: none
};

struct OutputPlan {
    std::vector<OutputTemplate> outputs;
    NameTemplate preview;    // empty when not asked for
    std::string noFaceList;  // a batch's photos without a face go here too; empty: not asked
    WriteSettings settings;

    // Whether any output is named for each face ({face}).
    bool eachFace() const;
    // Whether any output or the preview is a template.
    bool anyTemplate() const;
};

}  // namespace vizcrop_tool
