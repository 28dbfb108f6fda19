#include "CropOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "FlagReader.h"
#include "Parse.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

bool hasPngExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

void addOutput(CropOptions* options, const std::string& path) {
    std::string& slot = hasPngExtension(path) ? options->pngOutput : options->rawOutput;
    if (!slot.empty()) {
        throw UsageError("--out is given twice for a " +
                         std::string(hasPngExtension(path) ? "PNG" : "raw YUV") +
                         " file; give at most one .png and one raw file");
    }
    slot = path;
}

int parseCount(const std::string& text, const std::string& flag, int most) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::atoi(text.c_str()) < 1 ||
        std::atoi(text.c_str()) > most) {
        throw UsageError("cannot read " + flag + " '" + text +
                         "': expected a whole number from 1 to " + std::to_string(most));
    }
    return std::atoi(text.c_str());
}

void checkRectangles(const CropOptions& options) {
    if (options.faces) {
        if (!options.rects.empty()) {
            throw UsageError(
                "--faces finds the rectangles itself; give it without --rect or --rects");
        }
        return;
    }
    if (options.detectEvery) throw UsageError("--detect-every works with --faces only");
    if (options.rects.empty()) {
        throw UsageError(
            "no rectangles: give --rect sx,sy,sw,sh:dx,dy,dw,dh (or --rects FILE, or "
            "--faces)");
    }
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

}  // namespace

CropOptions parseCropOptions(const std::vector<std::string>& args) {
    CropOptions options;
    bool haveOutputSize = false;
    FlagReader flags(args);
    while (flags.next()) {
        const std::string& flag = flags.flag();
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            return options;
        } else if (flag == "--in") {
            options.input = flags.value();
        } else if (flag == "--in-size") {
            options.inputSize = parseSize(flags.value(), "--in-size");
        } else if (flag == "--out") {
            addOutput(&options, flags.value());
        } else if (flag == "--out-size") {
            options.outputSize = parseSize(flags.value(), "--out-size");
            haveOutputSize = true;
        } else if (flag == "--background") {
            options.background = parseColor(flags.value(), "--background");
        } else if (flag == "--rect") {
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

    if (options.input.empty())
        throw UsageError("--in FILE is required (a PNG, JPEG or raw YUV file)");
    if (!haveOutputSize) throw UsageError("--out-size WxH is required");
    if (options.outputSize.width % 2 || options.outputSize.height % 2) {
        throw UsageError("--out-size " + toString(options.outputSize) +
                         ": width and height must be even (YUV 4:2:0 keeps one colour sample "
                         "for each 2x2 block)");
    }
    if (options.pngOutput.empty() && options.rawOutput.empty() && options.preview.empty()) {
        throw UsageError(
            "nothing to write: give --out FILE.png, --out FILE.yuv or --preview FILE.png");
    }
    if (options.keepAspect && !options.gridLayout && !options.faces) {
        throw UsageError("--keep-aspect works with --layout grid or --faces only");
    }
    checkRectangles(options);
    return options;
}

}  // namespace vizcrop_tool
