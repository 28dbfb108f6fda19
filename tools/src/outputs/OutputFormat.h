// The formats the tool writes, chosen by the name of each output.
#pragma once

#include <optional>
#include <string>

namespace vizcrop_tool {

enum class OutputFormat {
    kPng,   // .png: a picture of the first frame
    kJpeg,  // .jpg, .jpeg: the same as a JPEG
    kWebp,  // .webp: the same as a WebP, lossless at quality 100
    kRaw,   // .yuv, .nv21: every frame, YUV 4:2:0 semi-planar, V before U
    kY4m,   // .y4m: every frame, YUV4MPEG2 with 4:2:0 planar frames
};

// The format of `path` by its extension (any case), or none for a name
// without one of the extensions above.
std::optional<OutputFormat> formatOfName(const std::string& path);

// Reads an --out-format value: "raw" or "y4m"; throws a usage error otherwise.
OutputFormat parseStreamFormat(const std::string& text);

const char* describe(OutputFormat format);

// How a JPEG output keeps colour: one sample for each 2x2 block (4:2:0, as
// the frames themselves are) or one for each pixel (4:4:4).
enum class JpegChroma { k420, k444 };

// Reads a --chroma value: "420" or "444"; throws a usage error otherwise.
JpegChroma parseJpegChroma(const std::string& text);

}  // namespace vizcrop_tool
