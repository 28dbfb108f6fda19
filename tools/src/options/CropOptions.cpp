/*
 * Turns the arguments after the crop command into one CropOptions, or throws an error with a
 * message for the user. parseCropOptions walks the flags with a FlagReader and stores values as
 * they come, while the small parsers here turn text into checked numbers. Rules that tie flags
 * together wait until the walk is over, because flags may come in any order. The set of flags seen
 * carries what the stored values cannot show, such as a default given explicitly. Whether the run
 * is a batch is settled after the rectangle and face checks, and decides which of the last rules
 * apply.
 */
#include "options/CropOptions.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "options/FlagReader.h"
#include "Parse.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Flags that may be given more than once: each adds a rectangle or an output.
const std::set<std::string> kRepeatable = {"--rect", "--out", "--in"};

// The most --face-margin takes: four times a face's size on every side.
constexpr double kMostFaceMargin = 4.0;
// The smallest --min-face: below it the detection copy would have to be
// enlarged more than kMostDetectionZoom.
constexpr int kLeastMinFace = 40;

// strtod alone would take signs, exponents, leading blanks and "inf", so the text may hold digits
// and dots only, which also rules out negative values. Dots in the wrong place show in the end
// pointer: in "1.2.3" strtod stops at ".3", and in "." it reads nothing, so *end is not the
// terminator. The limit itself, 4, is accepted.
double parseMargin(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        *end != '\0' || !std::isfinite(value) || value > kMostFaceMargin) {
        throw UsageError("cannot read --face-margin '" + text +
                         "': expected a fraction of the face's size from 0 to 4, such as 0.5");
    }
    return value;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that stat cannot
// examine gives false, not an error, and so is treated like a single file here.
bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The length test runs before atoi: six digits reach 999999 at most, which fits an int, so the
// conversion cannot overflow. Zero is refused, which lets minFace, detectEvery and jobs keep 0 for
// "not given".
int parseCount(const std::string& text, const std::string& flag, int most) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::atoi(text.c_str()) < 1 ||
        std::atoi(text.c_str()) > most) {
        throw UsageError("cannot read " + flag + " '" + text +
                         "': expected a whole number from 1 to " + std::to_string(most));
    }
    return std::atoi(text.c_str());
}

// Rectangles come either from the face detector or from the user, not from both. A file that holds
// only sections for single photos passes here, even when none of them is for the input;
// parseCropOptions catches that later when the run is not a batch.
void checkRectangles(const CropOptions& options) {
    if (options.faces) {
        if (!options.rects.empty() || !options.photoRects.empty()) {
            throw UsageError(
                "--faces finds the rectangles itself; give it without --rect or --rects");
        }
        // The detector's boxes do not exist yet, so there is no destination to test.
        return;
    }
    if (options.detectEvery) throw UsageError("--detect-every works with --faces only");
    if (options.rects.empty() && options.photoRects.empty()) {
        throw UsageError(
            "no rectangles: give --rect sx,sy,sw,sh:dx,dy,dw,dh (or --rects FILE, or "
            "--faces)");
    }
    // Sets by frame and sets by photo obey the same destination rule, so both are gathered into
    // one list and tested in one loop.
    std::vector<std::vector<RectArgument>> sets;
    for (const auto& [frame, arguments] : options.rects) sets.push_back(arguments);
    for (const auto& [photo, arguments] : options.photoRects) sets.push_back(arguments);
    for (const std::vector<RectArgument>& arguments : sets) {
        for (const RectArgument& argument : arguments) {
            // The grid and a destination exclude each other, and one of them must be there:
            // "10,10,50,50" needs the grid to place it, while "10,10,50,50:0,0,100,100" places
            // itself and is refused with the grid.
            if (options.gridLayout && argument.hasDestination) {
                throw UsageError(
                    "with --layout grid give source rectangles only (sx,sy,sw,sh); "
                    "rectangle '" +
                    toString(argument.source) + ":" + toString(argument.destination) +
                    "' has a destination");
            }
            if (!options.gridLayout && !argument.hasDestination) {
                throw UsageError("rectangle '" + toString(argument.source) +
                                 "' has no destination; write sx,sy,sw,sh:dx,dy,dw,dh or add "
                                 "--layout grid");
            }
        }
    }
}

// Gives every --out its format: by its name, or by --out-format for "-" and
// for names without a known extension.
std::vector<OutputTemplate> resolveOutputs(const std::vector<std::string>& paths,
                                           const std::optional<OutputFormat>& streamFormat) {
    // A known extension wins over --out-format: with --out-format y4m, "a.png" stays a PNG and
    // "clip.dat" becomes Y4M. Without that flag "clip.dat" is refused, while "-" falls back to raw
    // frames. The order of the paths is kept.
    std::vector<OutputTemplate> outputs;
    for (const std::string& path : paths) {
        std::optional<OutputFormat> format = path == "-" ? std::nullopt : formatOfName(path);
        if (!format) format = streamFormat;
        if (!format && path == "-") format = OutputFormat::kRaw;
        if (!format) {
            throw UsageError("cannot tell the format of --out '" + path +
                             "' from its name: name it .png, .jpg, .jpeg, .webp, .yuv, .nv21 or "
                             ".y4m, or give --out-format raw|y4m");
        }
        outputs.push_back({NameTemplate(path), *format});
    }
    return outputs;
}

// Asks which flags were given, not what values they left, because a flag given with its default
// value changes nothing in the options and would otherwise go unnoticed.
void checkFaceOptions(const CropOptions& options, const std::set<std::string>& seen) {
    for (const char* flag :
         {"--face-margin", "--largest", "--min-face", "--no-face-list", "--align",
          "--face-threshold"}) {
        if (seen.count(flag) && !options.faces) {
            throw UsageError(std::string(flag) + " works with --faces only");
        }
    }
    // --align without --faces has already been refused by the loop above, so testing align alone
    // is enough here.
    if (seen.count("--landmarks") && !options.align) {
        throw UsageError("--landmarks names the model --align reads; add --faces --align");
    }
    if (options.out.preview.eachFace()) {
        throw UsageError("--preview '" + options.out.preview.pattern() +
                         "': a photo has one preview, with every face; leave {face} out");
    }
}

// A batch reads photos from files and writes a set of files for each.
void checkBatch(const CropOptions& options, bool several) {
    for (const std::string& input : options.inputs) {
        if (input == "-") {
            throw UsageError("--in -: standard input is read alone, not in a batch of photos");
        }
    }
    if (options.inputSize) throw UsageError("--in-size is for one raw input, not a batch of photos");
    // Sets are keyed by the frame they start at, and a photo has frame 0 only. The sections for
    // single photos need no such test, as they carry no frame number.
    for (const auto& [frame, arguments] : options.rects) {
        if (frame > 0) {
            throw UsageError("rectangles from frame " + std::to_string(frame) +
                             " on: a batch of photos has one frame each");
        }
    }
    std::vector<NameTemplate> names;
    for (const OutputTemplate& output : options.out.outputs) {
        if (output.name.pattern() == "-") {
            throw UsageError("--out -: a batch of photos writes files; name them with a template "
                             "such as out/{name}.png");
        }
        names.push_back(output.name);
    }
    if (!options.out.preview.empty()) names.push_back(options.out.preview);
    // Outputs and the preview share one test: with several photos, a fixed name would be used
    // again for each of them. A batch can also be a single photo: --in a.jpg --report r.json --out
    // b.png makes a batch with several false, so the fixed name b.png is allowed.
    for (const NameTemplate& name : names) {
        if (several && !name.eachPhoto()) {
            throw UsageError("'" + name.pattern() +
                             "' would be written for every photo; put {name} (the photo's name) "
                             "or {n} (its number) in it, such as out/{name}.png");
        }
    }
}

// --face-threshold: dlib's adjustment of its decision boundary.
constexpr double kMostFaceThreshold = 10.0;

// A minus sign must pass here, so the syntax is left to strtod, unlike in parseMargin: "-0.5" and
// "5e-1" are read, and "0.5x" fails on its unread tail. isfinite is needed for "nan", since
// comparing NaN with the limit gives false and would let it through.
double parseThreshold(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) ||
        std::fabs(value) > kMostFaceThreshold) {
        throw UsageError("cannot read --face-threshold '" + text +
                         "': expected a number from -10 to 10, such as 0.5 (0 is dlib's own)");
    }
    return value;
}

// A whole number from 0 up, or -1.
long wholeNumber(const char* text) {
    // A null pointer counts as unreadable, so the result of getenv can be passed straight in when
    // a variable is unset. Nine digits reach 999999999 at most, which a long holds even where it
    // has 32 bits.
    if (!text || !*text || std::string(text).size() > 9 ||
        std::string(text).find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::atol(text);
}

// --shard K/N, auto (Slurm's array task among SLURM_ARRAY_TASK_COUNT) or
// auto/N (JOB_COMPLETION_INDEX, a Kubernetes Indexed Job's, or Slurm's
// task).
void parseShard(const std::string& text, CropOptions& options) {
    const std::string usage = "cannot read --shard '" + text +
                              "': expected K/N with 0 <= K < N (such as 0/4), auto or auto/N";
    const size_t slash = text.find('/');
    const std::string first = text.substr(0, slash);
    // For "3/8" this gives first "3" and count 8. Without a slash, or with a tail that is no plain
    // number as in "1/2/3", count is -1; unless plain "auto" fills it in below, that ends in the
    // usage error.
    long count = slash == std::string::npos ? -1 : wholeNumber(text.c_str() + slash + 1);
    long index = -1;
    if (first == "auto") {
        // Slurm numbers array tasks as --array gives them (0-3, 1-4, ...).
        const long task = wholeNumber(std::getenv("SLURM_ARRAY_TASK_ID"));
        const char* minimum = std::getenv("SLURM_ARRAY_TASK_MIN");
        // Taking off the lowest task number makes the index start at 0: in an array of tasks 1 to
        // 4, task 4 gives 4 - 1 = 3, the last of four parts. With no minimum set the task number
        // is used as it stands.
        const long slurm = task < 0 ? -1 : task - (minimum ? wholeNumber(minimum) : 0);
        if (slash == std::string::npos) {
            count = wholeNumber(std::getenv("SLURM_ARRAY_TASK_COUNT"));
            if (count < 0 || task < 0) {
                throw UsageError("--shard auto: SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT "
                                 "are not set (not a Slurm job array); give --shard auto/N in "
                                 "a Kubernetes Indexed Job, or K/N");
            }
            index = slurm;
        } else {
            index = wholeNumber(std::getenv("JOB_COMPLETION_INDEX"));
            // The Kubernetes index is preferred, and Slurm's is used only when the first is unset
            // or unreadable.
            if (index < 0) index = slurm;
            // The count test leaves an unreadable N, such as auto/x, to the usage error below,
            // which names the real mistake instead of the environment.
            if (index < 0 && count > 0) {
                throw UsageError("--shard " + text + ": neither JOB_COMPLETION_INDEX nor "
                                 "SLURM_ARRAY_TASK_ID is set; give K/N");
            }
        }
    } else if (slash != std::string::npos) {
        index = wholeNumber(first.c_str());
    }
    if (count < 1 || count > 1000000) throw UsageError(usage);
    // Parts run from 0 to count - 1, so 4/4 is refused. A Slurm array with gaps can fail here too:
    // tasks 0, 2, 4 and 6 have a count of 4, and neither 4 nor 6 is below it. The automatic forms
    // get a message with the number found, since the user did not type it.
    if (index < 0 || index >= count) {
        throw UsageError(first == "auto" ? "--shard " + text + ": this task's number " +
                                               std::to_string(index) + " is not below " +
                                               std::to_string(count)
                                         : usage);
    }
    // The count is at most 1000000 here and the index is below it, so both casts keep the value.
    options.shardIndex = static_cast<int>(index);
    options.shardCount = static_cast<int>(count);
}

// The paths of --in-list: one a line, or NUL-separated with --null; empty
// entries left out.
std::vector<std::string> readInputList(const std::string& path, bool nul) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw FileError("cannot read --in-list '" + path + "'");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> paths;
    const char separator = nul ? '\0' : '\n';
    // A last name without a separator runs to the end of the text, and at then passes the size and
    // ends the loop. For "a\n\nb" the second newline is found at once, end equals at, and nothing
    // is added, so the result is a and b.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        if (end > at) paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

// Text that is not one to three digits becomes 0, which the range test refuses, so one message
// serves both kinds of mistake. The length limit also keeps stoi from throwing its own exception
// on a huge number.
int parseQuality(const std::string& text) {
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

std::string landmarkModel(const CropOptions& options) {
    return options.landmarks.empty() ? kDefaultLandmarkModel : options.landmarks;
}

// Works in three steps: the loop reads flags one by one, the next checks compare them with each
// other, and the last ones depend on whether the run is a batch. A new flag needs a branch in the
// loop; a rule that involves a second flag belongs after it.
CropOptions parseCropOptions(const std::vector<std::string>& args) {
    CropOptions options;
    bool haveOutputSize = false, haveQuality = false;
    std::vector<std::string> outPaths;
    std::optional<OutputFormat> streamFormat;
    // Serves two purposes: it finds flags given twice, and it tells the later checks which flags
    // were on the command line.
    std::set<std::string> seen;
    std::string inList;
    bool nulSeparated = false;
    FlagReader flags(args);
    while (flags.next()) {
        const std::string& flag = flags.flag();
        // Help ends the walk at once and skips the checks after the loop, so the options may lack
        // inputs and an output size. Callers must look at help before they use anything else. A
        // mistake earlier on the command line still throws first.
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            return options;
        }
        if (!seen.insert(flag).second && !kRepeatable.count(flag)) {
            throw UsageError(flag + " is given twice; give it once");
        }
        if (flag == "--in") {
            options.inputs.push_back(flags.value());
        } else if (flag == "--in-size") {
            options.inputSize = parseSize(flags.value(), "--in-size");
        } else if (flag == "--range") {
            const std::string range = flags.value();
            if (range != "full" && range != "limited") {
                throw UsageError("--range " + range + ": give full or limited");
            }
            options.range = range == "full" ? ColourRange::kFull : ColourRange::kLimited;
        } else if (flag == "--out") {
            outPaths.push_back(flags.value());
        } else if (flag == "--out-format") {
            streamFormat = parseStreamFormat(flags.value());
        } else if (flag == "--out-size") {
            options.outputSize = parseSize(flags.value(), "--out-size");
            haveOutputSize = true;
        } else if (flag == "--quality") {
            options.out.settings.quality = parseQuality(flags.value());
            haveQuality = true;
        } else if (flag == "--chroma") {
            options.out.settings.chroma = parseJpegChroma(flags.value());
        } else if (flag == "--strip") {
            flags.noValue();
            options.out.settings.strip = true;
        } else if (flag == "--background") {
            options.background = parseColor(flags.value(), "--background");
        } else if (flag == "--rect") {
            options.rects[0].push_back(parseRectArgument(flags.value()));
        } else if (flag == "--rects") {
            options.readFiles.push_back(flags.value());
            RectFile file = readRectSections(options.readFiles.back());
            // Lines are appended to what the frame already has, so --rect rectangles and the
            // file's lines for frame 0 form one set, in the order of the command line. That order
            // shows in the picture, because later rectangles are drawn over earlier ones.
            for (auto& [frame, list] : file.common) {
                options.rects[frame].insert(options.rects[frame].end(), list.begin(), list.end());
            }
            // Assigning the whole map loses nothing, since --rects cannot be repeated.
            options.photoRects = std::move(file.photos);
        } else if (flag == "--faces") {
            flags.noValue();
            options.faces = true;
        } else if (flag == "--face-margin") {
            options.faceBoxes.margin = parseMargin(flags.value());
        } else if (flag == "--largest") {
            flags.noValue();
            options.faceBoxes.largestOnly = true;
        } else if (flag == "--min-face") {
            options.minFace = parseCount(flags.value(), "--min-face", kMaxSide);
            // parseCount has already refused 0 and anything above kMaxSide. This second test
            // raises the lower limit with a reason of its own: 39 fails here and 40 passes.
            if (options.minFace < kLeastMinFace) {
                throw UsageError("--min-face " + std::to_string(options.minFace) +
                                 ": the detector finds faces down to " +
                                 std::to_string(kLeastMinFace) + " pixels; give " +
                                 std::to_string(kLeastMinFace) + " or more");
            }
        } else if (flag == "--align") {
            flags.noValue();
            options.align = true;
        } else if (flag == "--landmarks") {
            options.landmarks = flags.value();
            options.readFiles.push_back(options.landmarks);
        } else if (flag == "--no-face-list") {
            options.out.noFaceList = flags.value();
        } else if (flag == "--preview-size") {
            options.out.settings.previewSize = parseSize(flags.value(), "--preview-size");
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
            options.out.preview = NameTemplate(flags.value());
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
            options.out.settings.force = true;
        } else if (flag == "--no-mkdir") {
            flags.noValue();
            options.noMkdir = true;
        } else if (flag == "--skip-existing") {
            flags.noValue();
            options.skipExisting = true;
        } else if (flag == "--verbose") {
            flags.noValue();
            options.verbose = true;
        } else if (flag == "--report") {
            options.report = flags.value();
        } else if (flag == "--dry-run") {
            flags.noValue();
            options.dryRun = true;
        } else if (flag == "--face-threshold") {
            options.faceThreshold = parseThreshold(flags.value());
        } else if (flag == "--recursive") {
            flags.noValue();
            options.recursive = true;
        } else if (flag == "--follow-links") {
            flags.noValue();
            options.followLinks = true;
        } else if (flag == "--in-list") {
            inList = flags.value();
        } else if (flag == "--null") {
            flags.noValue();
            nulSeparated = true;
        } else if (flag == "--shard") {
            parseShard(flags.value(), options);
        } else {
            flags.unknown("crop");
        }
    }

    // From here on the whole command line is known, so flags can be checked against each other
    // whichever came first.
    if (nulSeparated && inList.empty()) throw UsageError("--null works with --in-list only");
    if (options.followLinks && !options.recursive) {
        throw UsageError("--follow-links works with --recursive only");
    }
    if (!inList.empty()) {
        // Standard input is not a file on disk, so it has no place among the files read.
        if (inList != "-") options.readFiles.push_back(inList);
        const std::vector<std::string> listed = readInputList(inList, nulSeparated);
        // A list without names is an error only when no --in was given either; this message then
        // names the list instead of asking for --in.
        if (listed.empty() && options.inputs.empty()) {
            throw UsageError("--in-list '" + inList + "' names no photo");
        }
        // Listed photos come after those of --in, even where --in-list stood first on the command
        // line.
        options.inputs.insert(options.inputs.end(), listed.begin(), listed.end());
    }
    if (options.inputs.empty()) {
        throw UsageError("--in FILE is required (a PNG, JPEG, Y4M or raw YUV file, or - for "
                         "standard input)");
    }
    if (!haveOutputSize) throw UsageError("--out-size WxH is required");
    if (options.outputSize.width % 2 || options.outputSize.height % 2) {
        throw UsageError("--out-size " + toString(options.outputSize) +
                         ": width and height must be even (YUV 4:2:0 keeps one colour sample "
                         "for each 2x2 block)");
    }
    options.out.settings.size = options.outputSize;
    // The formats are worked out only now because --out-format may come after the --out it applies
    // to.
    options.out.outputs = resolveOutputs(outPaths, streamFormat);
    // A dry run writes no image, so it alone may go without an output or a preview.
    if (options.out.outputs.empty() && options.out.preview.empty() && !options.dryRun) {
        throw UsageError(
            "nothing to write: give --out FILE (.png, .jpg, .yuv, .y4m, or - for standard "
            "output) or --preview FILE.png");
    }
    // The pattern is tested before its placeholders are filled in, so "{name}.png" passes. A name
    // without a known extension gives an empty optional, which also differs from kPng and is
    // refused.
    if (!options.out.preview.empty() &&
        formatOfName(options.out.preview.pattern()) != OutputFormat::kPng) {
        throw UsageError("--preview '" + options.out.preview.pattern() +
                         "': the preview is a PNG; name it .png");
    }
    bool jpeg = false, webp = false;
    for (const OutputTemplate& output : options.out.outputs) {
        jpeg |= output.format == OutputFormat::kJpeg;
        webp |= output.format == OutputFormat::kWebp;
    }
    // One fitting output is enough: with a.png and b.jpg the flag is accepted. The test uses
    // haveQuality, not the value, so a quality equal to the default is still noticed.
    if (haveQuality && !jpeg && !webp) {
        throw UsageError("--quality is for JPEG outputs (.jpg, .jpeg) and WebP ones (.webp) only");
    }
    if (seen.count("--chroma") && !jpeg) {
        throw UsageError("--chroma is for JPEG outputs (.jpg, .jpeg) only");
    }
    if (options.keepAspect && !options.gridLayout && !options.faces) {
        throw UsageError("--keep-aspect works with --layout grid or --faces only");
    }
    if (options.range != ColourRange::kUnstated && !options.inputSize) {
        throw UsageError("--range gives the levels of raw input (--in-size); a Y4M stream's "
                         "header says its own (XCOLORRANGE)");
    }
    // Both calls must come before the batch decision: they hold for any run, and the code below
    // can rely on rectangles or --faces being there.
    checkRectangles(options);
    checkFaceOptions(options, seen);
    // Whether the run is a batch is decided here, once.
    const bool several = options.inputs.size() > 1 || isFolder(options.inputs[0]) ||
                         !inList.empty() || options.shardCount > 1;
    // A record, a dry run and a split are of a batch, even of one photo.
    options.batch = several || options.out.anyTemplate() || !options.report.empty() ||
                    options.dryRun || options.faceThreshold.has_value();
    // A report makes the run a batch, and checkBatch refuses --out -, so frames cannot get mixed
    // into this stream; printed rectangles have to be ruled out here.
    if (options.report == "-" && options.printRects) {
        throw UsageError("--report - and --print-rects both take standard output; give the "
                         "report a file");
    }
    if (options.batch) {
        checkBatch(options, several);
    } else if (!options.photoRects.empty()) {
        // One photo or stream takes its own section, or the lines outside.
        const auto own = options.photoRects.find(options.inputs[0]);
        // A section of its own replaces everything in rects, the --rect ones and sets for later
        // frames included. The input must be written just as in the section's heading, since the
        // lookup compares the text of the path.
        if (own != options.photoRects.end()) options.rects = {{0, own->second}};
        // Reached when the file has sections for other photos only and nothing applies to this
        // input; checkRectangles let that pass because some rectangles existed.
        if (options.rects.empty()) {
            throw UsageError("the --rects file has no [" + options.inputs[0] +
                             "] section and no rectangles outside its sections");
        }
    }
    // These flags make sense for a set of photos only. When both are given, the message names
    // --no-mkdir first.
    if (!options.batch && (options.noMkdir || options.skipExisting)) {
        throw UsageError(std::string(options.noMkdir ? "--no-mkdir" : "--skip-existing") +
                         " is for a batch of photos (several --in, a folder, or outputs named "
                         "with {name}, {n} or {face})");
    } else if (!options.batch && !options.out.noFaceList.empty()) {
        throw UsageError("--no-face-list is for a batch of photos (several --in, a folder, or "
                         "outputs named with {name}, {n} or {face})");
    }
    return options;
}

}  // namespace vizcrop_tool
