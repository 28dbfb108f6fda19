/*
 * Turns the facts gathered about a photo into one JSON object, reads orientation and size from the
 * first bytes of a photo's file, assigns paths to shards, and refuses a report name that an output
 * would also take. These jobs share no state: each function works from its arguments, and the
 * photo reader also from the file itself. Problems with a photo's file come back as plain return
 * values, while a name clash is thrown as a usage error.
 */
#include "run/BatchRecord.h"

#include <sys/stat.h>
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "in/Orientation.h"
#include "outputs/Originals.h"
#include "outputs/ReportWriter.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

// The EXIF block of a JPEG sits in its first segments (64 KB at most); the
// frame header that gives the size follows them.
constexpr size_t kJpegHeadBytes = 1 << 20;

// Keeps four significant digits, so 0.98765 becomes 0.9877 and 12346 becomes 1.235e+04, which JSON
// still accepts as a number. Negative zero prints as "-0" and is turned into a plain 0.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", value);
    if (std::string(text) == "-0") return "0";
    return text;
}

std::string box(const ROIDATA& rect) {
    return "[" + number(rect.x) + "," + number(rect.y) + "," + number(rect.width) + "," +
           number(rect.height) + "]";
}

}  // namespace

// Builds the object by hand in a fixed key order, without a newline at the end. Free text goes
// through jsonString; the numbers need no quoting. "reason" and "landmarks" are left out when
// empty, whereas "faces" and "outputs" are there even as empty arrays.
std::string toJson(const PhotoRecord& record) {
    std::string json = "{\"path\":" + jsonString(record.path) +
                       ",\"n\":" + std::to_string(record.number) +
                       ",\"width\":" + std::to_string(record.size.width) +
                       ",\"height\":" + std::to_string(record.size.height) +
                       ",\"orientation\":" + std::to_string(record.orientation) +
                       ",\"status\":" + jsonString(record.status);
    if (!record.reason.empty()) json += ",\"reason\":" + jsonString(record.reason);
    json += ",\"faces\":[";
    for (size_t i = 0; i < record.faces.size(); ++i) {
        const FaceRecord& face = record.faces[i];
        if (i) json += ",";
        json += "{\"box\":" + box(face.box) + ",\"angle\":" + number(face.angle) +
                ",\"score\":" + number(face.score);
        if (!face.landmarks.empty()) {
            json += ",\"landmarks\":[";
            for (size_t p = 0; p < face.landmarks.size(); ++p) {
                char point[64];
                std::snprintf(point, sizeof(point), "%s[%.1f,%.1f]", p ? "," : "",
                              face.landmarks[p].x, face.landmarks[p].y);
                json += point;
            }
            json += "]";
        }
        json += "}";
    }
    json += "],\"outputs\":[";
    for (size_t i = 0; i < record.outputs.size(); ++i) {
        json += (i ? "," : "") + jsonString(record.outputs[i]);
    }
    return json + "]}";
}

// Reads only the head of the file, so no pixels are decoded. `jpegSize` may be null, and it keeps
// its old value unless the JPEG header parses.
int photoOrientation(const std::string& path, Size* jpegSize) {
    struct stat info;
    // Anything but a regular file is turned away before it is opened, since reading from a FIFO
    // would take bytes that could not be put back.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(kJpegHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer makes the read fail at its end, but gcount still tells how
    // many bytes arrived; the zeros behind them are cut off.
    head.resize(static_cast<size_t>(in.gcount()));
    // A JPEG starts with the bytes FF D8; other content counts as upright.
    if (head.size() < 3 || head[0] != 0xFF || head[1] != 0xD8) return 1;
    const int orientation = exifOrientation(head);
    if (jpegSize) {
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        // Orientations 5 to 8 turn the picture by a quarter, so a stored 4000x3000 with
        // orientation 6 is reported as 3000x4000.
        if (handle && tjDecompressHeader3(handle, head.data(),
                                          static_cast<unsigned long>(head.size()), &width,
                                          &height, &subsampling, &colorspace) == 0) {
            *jpegSize = orientation >= 5 ? Size{height, width} : Size{width, height};
        }
        if (handle) tjDestroy(handle);
    }
    return orientation;
}

// Needs a count above 0 and an index below it. With a count of 2 the path "a" falls to index 0 and
// "b" to index 1. Any change to the hash, or to how paths are spelled, moves photos between
// shards.
bool inShard(const std::string& path, Shard shard) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : path) {
        // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
        // hash would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash % static_cast<uint64_t>(shard.count) == static_cast<uint64_t>(shard.index);
}

void refuseReportClash(const std::string& path, const OutputPlan& plan,
                       const std::vector<BatchPhoto>& photos,
                       const std::vector<OutputSet>& sets) {
    if (path == "-") return;
    // Made whole first: a relative path whose first folder does not exist
    // yet comes back from weakly_canonical as it is.
    const auto key = [](const std::string& name) { return resolvedPath(wholePath(name)); };
    const std::string report = key(path);
    // Both names are compared in resolved form, so different spellings of one file still clash.
    // "-" is standard output and has no file to clash with.
    const auto clash = [&](const std::string& output) {
        if (output != "-" && key(output) == report) {
            throw UsageError("--report '" + path + "' is also the output '" + output +
                             "'; give the report a name of its own");
        }
    };
    if (!plan.noFaceList.empty()) clash(plan.noFaceList);
    for (const OutputSet& set : sets) {
        for (const OutputFile& file : set.files) clash(file.path);
        if (!set.preview.empty()) clash(set.preview);
    }
    // A face's name: the report's name in the template's own terms.
    const std::string whole = wholePath(path);
    // Templates that write a file for each face are matched as patterns against the report's name,
    // once for each photo.
    for (const OutputTemplate& output : plan.outputs) {
        if (!output.name.eachFace()) continue;
        const NameTemplate absolute(wholePath(output.name.pattern()));
        for (const BatchPhoto& photo : photos) {
            // Tried both as typed and as whole paths, so a relative template still matches a
            // report given by its absolute path, and the other way round.
            if (output.name.namesSomeFace(path, photo.name, photo.number) ||
                absolute.namesSomeFace(whole, photo.name, photo.number)) {
                throw UsageError("--report '" + path + "' is the name of a face of '" +
                                 photo.path + "' by '" + output.name.pattern() +
                                 "'; give the report a name of its own");
            }
        }
    }
}

}  // namespace vizcrop_tool
