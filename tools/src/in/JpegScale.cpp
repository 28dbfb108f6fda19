/*
 * Chooses the eighths of its size a JPEG is decoded at, from how far a crop shrinks its sources or
 * from the size a face search wants, and moves source rectangles into that decode's coordinates.
 * Functions given a path get the upright size from the file's header first; the rest is arithmetic
 * on sizes. Whatever rules a smaller decode out ends in 8, the full size. Rectangles must be
 * scaled by the same eighths as the decode.
 */
#include "in/JpegScale.h"

#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <fstream>

#include "in/Orientation.h"
#include "in/PhotoDecode.h"

namespace vizcrop_tool {
namespace {

// The size a viewer shows (EXIF orientations 5 to 8 swap the sides); none
// when the file is no readable JPEG (the decode then says why).
bool jpegSize(const std::string& path, Size* size) {
    // Only a regular file is looked into: a FIFO's bytes are the reader's.
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(3);
    // Three bytes settle whether this is a JPEG, so a large file of another kind is not read
    // whole.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), 3) ||
        photoKind(bytes) != PhotoKind::kJpeg) {
        return false;
    }
    // One read of the rest, not a byte at a time.
    bytes.resize(std::max<size_t>(3, static_cast<size_t>(info.st_size)));
    in.read(reinterpret_cast<char*>(bytes.data()) + 3, static_cast<std::streamsize>(bytes.size() - 3));
    // The file may have become shorter since stat(), so the buffer is cut to the bytes that
    // arrived.
    bytes.resize(3 + static_cast<size_t>(in.gcount()));
    tjhandle handle = tjInitDecompress();
    if (!handle) return false;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const bool read =
        tjDecompressHeader3(handle, const_cast<unsigned char*>(bytes.data()),
                            static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) == 0;
    tjDestroy(handle);
    if (!read) return false;
    *size = exifOrientation(bytes) >= 5 ? Size{height, width} : Size{width, height};
    return true;
}

}  // namespace

int jpegDecodeEighths(const std::string& path, const std::vector<RectPair>& pairs) {
    Size picture;
    if (pairs.empty() || !jpegSize(path, &picture)) return 8;
    return jpegDecodeEighths(picture, pairs);
}

int jpegDecodeEighths(Size picture, const std::vector<RectPair>& pairs, bool pastEdges) {
    if (pairs.empty()) return 8;
    double needed = 0;
    bool past = false;
    for (const RectPair& pair : pairs) {
        past = past || !inside(pair.source, picture);
        // The largest destination-to-source ratio on either axis decides for all pairs. A source
        // 1600 wide going to 300 needs 0.1875, so 1/8 is too small and 2/8 is taken.
        needed = std::max({needed, static_cast<double>(pair.destination.width) / pair.source.width,
                           static_cast<double>(pair.destination.height) / pair.source.height});
    }
    // Past one half no partial scale is tried: a ratio of 0.55 gets the full decode, not 5/8.
    for (int eighths = 1; eighths <= 4; ++eighths) {
        // 1004x1000 is not exact at 1/8 (125.5 wide) but is at 2/8 (251x250).
        const bool exact = picture.width * eighths % 8 == 0 && picture.height * eighths % 8 == 0;
        if (needed <= eighths / 8.0 && (!past || (pastEdges && exact))) return eighths;
    }
    return 8;
}

std::optional<Size> jpegPictureSize(const std::string& path) {
    Size picture;
    if (!jpegSize(path, &picture)) return std::nullopt;
    return picture;
}

int jpegSearchEighths(Size picture, Size search) {
    // For a 4000x3000 picture and a 640x480 search, 1/8 gives 500x375, which reaches only 600x450
    // when enlarged; 2/8 gives 1000x750 and is returned.
    for (int eighths = 1; eighths < 8; ++eighths) {
        if (jpegScaledSide(picture.width, eighths) * kMostSearchEnlargement >= search.width &&
            jpegScaledSide(picture.height, eighths) * kMostSearchEnlargement >= search.height) {
            return eighths;
        }
    }
    return 8;
}

namespace {

ROIDATA scaledSource(const ROIDATA& source, int eighths) {
    // Uses the exact share, not the rounded-up side: in a picture 1001 wide decoded at 1/8 to 126,
    // x = 1001 becomes 125.125.
    const float scale = eighths / 8.0f;
    return {source.x * scale, source.y * scale, source.width * scale, source.height * scale};
}

}  // namespace

std::vector<RectPair> scaledPairs(const std::vector<RectPair>& pairs, int eighths) {
    std::vector<RectPair> scaled = pairs;
    // One factor for both axes keeps a turned source's angle valid, so only the source changes.
    for (RectPair& pair : scaled) pair.source = scaledSource(pair.source, eighths);
    return scaled;
}

std::vector<RectArgument> scaledArguments(const std::vector<RectArgument>& arguments, int eighths) {
    std::vector<RectArgument> scaled = arguments;
    for (RectArgument& argument : scaled) argument.source = scaledSource(argument.source, eighths);
    return scaled;
}

}  // namespace vizcrop_tool
