/*
 * Turns the arguments after "crop" into a CropOptions in two steps. A loop reads one flag at a
 * time and checks each value by itself; what depends on several flags is checked after the loop,
 * so flags may come in any order. Output paths and the stream format are held aside until then,
 * because a path's format can depend on a flag that follows it. Problems found here are thrown as
 * a UsageError, and a help flag returns at once without the later checks.
 */
#include "CropOptions.h"

#include <cstdlib>
#include <set>

#include "FlagReader.h"
#include "Parse.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Flags that may be given more than once: each adds a rectangle or an output.
const std::set<std::string> kRepeatable = {"--rect", "--out"};

// Accepts digits only, so a sign, a space or an empty text is refused. The limit of six characters
// is tested first and keeps atoi within the range of int. With most at 64, "007" gives 7, while
// "0" and "65" are refused.
int parseCount(const std::string& text, const std::string& flag, int most) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::atoi(text.c_str()) < 1 ||
        std::atoi(text.c_str()) > most) {
        throw UsageError("cannot read " + flag + " '" + text +
                         "': expected a whole number from 1 to " + std::to_string(most));
    }
    return std::atoi(text.c_str());
}

// Settles where rectangles come from: either the face detector or the user, not both. With --faces
// nothing further applies, hence the early return.
void checkRectangles(const CropOptions& options) {
    if (options.faces) {
        if (!options.rects.empty()) {
            throw UsageError(
                "--faces finds the rectangles itself; give it without --rect or --rects");
        }
        return;
    }
    // Non-zero means the flag was given, because parseCount refuses 0.
    if (options.detectEvery) throw UsageError("--detect-every works with --faces only");
    // A frame gets its entry in the map only together with a rectangle, so an empty map means that
    // none was read.
    if (options.rects.empty()) {
        throw UsageError(
            "no rectangles: give --rect sx,sy,sw,sh:dx,dy,dw,dh (or --rects FILE, or "
            "--faces)");
    }
    // All rectangles must agree with the layout: the grid works out the destinations itself, and
    // without it nothing else would supply one. So 0,0,64,64 alone passes only with --layout grid.
    for (const auto& [frame, specs] : options.rects) {
        for (const RectSpec& spec : specs) {
            if (options.gridLayout && spec.hasDestination) {
                throw UsageError(
                    "with --layout grid give source rectangles only (sx,sy,sw,sh); "
                    "rectangle '" +
                    toString(spec.source) + ":" + toString(spec.destination) +
                    "' has a destination");
            }
            if (!options.gridLayout && !spec.hasDestination) {
                throw UsageError("rectangle '" + toString(spec.source) +
                                 "' has no destination; write sx,sy,sw,sh:dx,dy,dw,dh or add "
                                 "--layout grid");
            }
        }
    }
}

// Gives every --out its format: by its name, or by --out-format for "-" and
// for names without a known extension.
std::vector<OutputSpec> resolveOutputs(const std::vector<std::string>& paths,
                                       const std::optional<OutputFormat>& streamFormat) {
    std::vector<OutputSpec> outputs;
    for (const std::string& path : paths) {
        // A name with a known extension wins over --out-format: a.png stays a PNG even with
        // --out-format y4m. The flag decides for "-" and for unknown names; without it "-" falls
        // back to raw, and an unknown name is an error.
        std::optional<OutputFormat> format = path == "-" ? std::nullopt : formatOfName(path);
        if (!format) format = streamFormat;
        if (!format && path == "-") format = OutputFormat::kRaw;
        if (!format) {
            throw UsageError("cannot tell the format of --out '" + path +
                             "' from its name: name it .png, .jpg, .jpeg, .yuv, .nv21 or .y4m, "
                             "or give --out-format raw|y4m");
        }
        outputs.push_back({path, *format});
    }
    return outputs;
}

int parseQuality(const std::string& text) {
    // Three digits at most keep std::stoi from throwing on a number too large. Text that fails
    // this test becomes 0, which the range check below refuses along with a real 0, so "1000",
    // "abc" and "0" share one message; "090" reads as 90.
    const bool digits = !text.empty() && text.size() <= 3 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const int quality = digits ? std::stoi(text) : 0;
    if (quality < 1 || quality > 100) {
        throw UsageError("cannot read --quality '" + text + "': expected a whole number from 1 "
                         "to 100");
    }
    return quality;
}

}  // namespace

CropOptions parseCropOptions(const std::vector<std::string>& args) {
    CropOptions options;
    // These remember that a flag was given, which the options cannot show: --quality 90 equals the
    // default, yet must still be refused when no output is a JPEG.
    bool haveOutputSize = false, haveQuality = false;
    std::vector<std::string> outPaths;
    std::optional<OutputFormat> streamFormat;
    std::set<std::string> seen;
    FlagReader flags(args);
    while (flags.next()) {
        const std::string& flag = flags.flag();
        // Returns before the checks for required flags, so help works without --in or --out-size.
        // Flags that stand before it have been read by then and may already have thrown.
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            return options;
        }
        // insert reports false in its second member when the flag was there already. --rect and
        // --out may repeat; --rects may not, though it can be combined with --rect.
        if (!seen.insert(flag).second && !kRepeatable.count(flag)) {
            throw UsageError(flag + " is given twice; give it once");
        }
        if (flag == "--in") {
            options.input = flags.value();
        } else if (flag == "--in-size") {
            options.inputSize = parseSize(flags.value(), "--in-size");
        } else if (flag == "--out") {
            outPaths.push_back(flags.value());
        } else if (flag == "--out-format") {
            streamFormat = parseStreamFormat(flags.value());
        } else if (flag == "--out-size") {
            options.outputSize = parseSize(flags.value(), "--out-size");
            haveOutputSize = true;
        } else if (flag == "--quality") {
            options.quality = parseQuality(flags.value());
            haveQuality = true;
        } else if (flag == "--background") {
            options.background = parseColor(flags.value(), "--background");
        } else if (flag == "--rect") {
            // These start at frame 0. Rows for frame 0 from a --rects file go into the same list,
            // in the order the flags are given.
            options.rects[0].push_back(parseRectSpec(flags.value()));
        } else if (flag == "--rects") {
            for (const FramedRect& rect : readRectFile(flags.value())) {
                options.rects[rect.frame].push_back(rect.spec);
            }
        } else if (flag == "--faces") {
            flags.noValue();
            options.faces = true;
        } else if (flag == "--detect-every") {
            options.detectEvery = parseCount(flags.value(), "--detect-every", 100000);
        } else if (flag == "--print-rects") {
            flags.noValue();
            options.printRects = true;
        } else if (flag == "--jobs") {
            // Stays at least 1, which leaves 0 free to mean that the tool chooses the number.
            options.jobs = parseCount(flags.value(), "--jobs", kMaxJobs);
        } else if (flag == "--layout") {
            const std::string layout = flags.value();
            if (layout != "grid") {
                throw UsageError("unknown --layout '" + layout + "'; the one layout is 'grid'");
            }
            options.gridLayout = true;
        } else if (flag == "--keep-aspect") {
            flags.noValue();
            options.keepAspect = true;
        } else if (flag == "--preview") {
            options.preview = flags.value();
        } else if (flag == "--source") {
            const std::string source = flags.value();
            if (source == "bytes") {
                options.source = SourceForm::kBytes;
            } else if (source == "buffer") {
                options.source = SourceForm::kBuffer;
            } else {
                throw UsageError("unknown --source '" + source + "'; use bytes or buffer");
            }
        } else if (flag == "--direct") {
            flags.noValue();
            options.direct = true;
        } else if (flag == "--force") {
            flags.noValue();
            options.force = true;
        } else if (flag == "--verbose") {
            flags.noValue();
            options.verbose = true;
        } else {
            flags.unknown("crop");
        }
    }

    if (options.input.empty()) {
        throw UsageError("--in FILE is required (a PNG, JPEG, Y4M or raw YUV file, or - for "
                         "standard input)");
    }
    if (!haveOutputSize) throw UsageError("--out-size WxH is required");
    // Later code relies on even sizes: toNv21 would pad an odd background picture, and its frame
    // would then be longer than the nv21Bytes of the output size. At 641x480 that is 462240 bytes
    // against 461520, and CropWorker copies results by the background's length.
    if (options.outputSize.width % 2 || options.outputSize.height % 2) {
        throw UsageError("--out-size " + toString(options.outputSize) +
                         ": width and height must be even (YUV 4:2:0 keeps one colour sample "
                         "for each 2x2 block)");
    }
    // Waits for the end of the loop because --out-format may come after the --out it applies to.
    options.outputs = resolveOutputs(outPaths, streamFormat);
    // A preview alone is enough to run; only a command with neither kind of output is refused.
    if (options.outputs.empty() && options.preview.empty()) {
        throw UsageError(
            "nothing to write: give --out FILE (.png, .jpg, .yuv, .y4m, or - for standard "
            "output) or --preview FILE.png");
    }
    // An empty optional also compares unequal to kPng, so a name without a known extension is
    // refused just like a .jpg.
    if (!options.preview.empty() && formatOfName(options.preview) != OutputFormat::kPng) {
        throw UsageError("--preview '" + options.preview + "': the preview is a PNG; name it .png");
    }
    bool jpeg = false;
    // One JPEG among the outputs is enough for --quality to be accepted, whatever the others are.
    for (const OutputSpec& output : options.outputs) jpeg |= output.format == OutputFormat::kJpeg;
    if (haveQuality && !jpeg) throw UsageError("--quality is for JPEG outputs (.jpg, .jpeg) only");
    // Refused when the user writes the destinations by hand; it takes a layout or detector that
    // works them out.
    if (options.keepAspect && !options.gridLayout && !options.faces) {
        throw UsageError("--keep-aspect works with --layout grid or --faces only");
    }
    checkRectangles(options);
    return options;
}

}  // namespace vizcrop_tool
