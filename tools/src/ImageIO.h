// Photos in and pictures out: PNG through libpng, JPEG through libjpeg-turbo.
// Failures throw a file ToolError naming the file.
#pragma once

#include <string>

#include "Image.h"

namespace vizcrop_tool {

enum class FileKind { kPng, kJpeg, kOther };

// Looks at the first bytes of the file (not its name). Throws when the file
// cannot be opened, is a folder or is empty.
FileKind sniffFile(const std::string& path);

// Reads a PNG or a JPEG into RGB; transparency is laid over black.
RgbImage readPhoto(const std::string& path);

// Writes an 8-bit RGB PNG at `path` (replacing the file if there is one).
void writePng(const std::string& path, const RgbImage& image);

// The same, written under a temporary name and renamed into place, so that
// `path` holds either its old content or the whole new picture.
void savePng(const std::string& path, const RgbImage& image);

}  // namespace vizcrop_tool
