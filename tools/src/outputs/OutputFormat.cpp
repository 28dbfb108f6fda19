/*
 * Turns what a user types, an output's name or an option's value, into the enums the writers work
 * from, and a format back into words. An unknown file name gives an empty result for the caller to
 * handle, while an unknown option value throws.
 */
#include "outputs/OutputFormat.h"

#include <algorithm>
#include <cctype>

#include "ToolError.h"

namespace vizcrop_tool {

std::optional<OutputFormat> formatOfName(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A '/' after the last dot means the dot belongs to a folder: "out.d/face" has no extension,
    // while "a.b.png" gives "png".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values, so each char goes in as unsigned.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png") return OutputFormat::kPng;
    if (extension == "jpg" || extension == "jpeg") return OutputFormat::kJpeg;
    if (extension == "webp") return OutputFormat::kWebp;
    if (extension == "yuv" || extension == "nv21") return OutputFormat::kRaw;
    if (extension == "y4m") return OutputFormat::kY4m;
    return std::nullopt;
}

OutputFormat parseStreamFormat(const std::string& text) {
    if (text == "raw") return OutputFormat::kRaw;
    if (text == "y4m") return OutputFormat::kY4m;
    throw UsageError("unknown --out-format '" + text + "'; use raw or y4m");
}

JpegChroma parseJpegChroma(const std::string& text) {
    if (text == "420") return JpegChroma::k420;
    if (text == "444") return JpegChroma::k444;
    throw UsageError("unknown --chroma '" + text + "'; use 420 or 444");
}

const char* describe(OutputFormat format) {
    switch (format) {
        case OutputFormat::kPng:
            return "PNG";
        case OutputFormat::kJpeg:
            return "JPEG";
        case OutputFormat::kWebp:
            return "WebP";
        case OutputFormat::kRaw:
            return "YUV 4:2:0, V before U";
        case OutputFormat::kY4m:
            return "Y4M, 4:2:0";
    }
    // Reached only by a value outside the enum.
    return "";
}

}  // namespace vizcrop_tool
