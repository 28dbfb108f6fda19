// vizcrop crop: a photo or a raw stream in, the cropped frames out.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ColorConvert.h"
#include "Commands.h"
#include "CropOptions.h"
#include "CropWorker.h"
#include "Cropper.h"
#include "FaceTracker.h"
#include "Help.h"
#include "ImageIO.h"
#include "InputSource.h"
#include "JobCount.h"
#include "OutputFiles.h"
#include "Pipeline.h"
#include "Preview.h"
#include "Progress.h"
#include "RectSchedule.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

// Detection on streams runs on every kDefaultDetectEvery-th frame unless
// --detect-every says otherwise, on a copy of at most kStreamDetectSide
// pixels a side; on a photo, on a copy of at most kPhotoDetectSide.
constexpr int kDefaultDetectEvery = 5;
constexpr int kStreamDetectSide = 640;
constexpr int kPhotoDetectSide = 2048;

// An empty string stands for an output that was not asked for, so only the paths in use come back,
// PNG first, then raw, then preview.
std::vector<std::string> outputPaths(const CropOptions& options) {
    std::vector<std::string> paths;
    for (const std::string* path : {&options.pngOutput, &options.rawOutput, &options.preview}) {
        if (!path->empty()) paths.push_back(*path);
    }
    return paths;
}

// Runs before the input is opened, so a clash or a refused path ends the command before any frame
// is read or cropped. Each path is compared with the ones before it, so three paths take three
// comparisons.
void checkOutputs(const CropOptions& options) {
    const std::vector<std::string> paths = outputPaths(options);
    for (size_t i = 0; i < paths.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            // Comparing canonical paths catches two spellings of one file: /tmp/a.png and
            // /tmp/./a.png are equal here though the strings differ. The overload taking an
            // error_code returns an empty path on failure instead of throwing.
            if (fs::weakly_canonical(paths[i], error) == fs::weakly_canonical(paths[j], error)) {
                throw UsageError("'" + paths[i] + "' is given for two outputs");
            }
        }
        checkOutputPath(paths[i], options.force);
    }
}

// One line a source rectangle: frame,x,y,width,height.
void printFrameRects(int frame, const std::vector<RectPair>& pairs, std::FILE* stream) {
    for (const RectPair& pair : pairs) {
        std::fprintf(stream, "%d,%s\n", frame, toString(pair.source).c_str());
    }
}

}  // namespace

// Everything that can be refused from the arguments alone is refused first. Then the input, the
// rectangle source and the settings are set up, the pipeline runs over the frames, and the outputs
// are finished from what it left behind. Failures leave as exceptions; kExitOk is the one value
// returned.
int runCrop(const std::vector<std::string>& args) {
    const CropOptions options = parseCropOptions(args);
    if (options.help) {
        std::fputs(cropHelp().c_str(), stdout);
        return kExitOk;
    }
    // Must come before the pipeline makes its workers, since each one starts the library in its
    // Cropper.
    setLibraryLogging(options.verbose);
    checkOutputs(options);

    InputSource input(options.input, options.inputSize);
    LayoutSettings layout;
    // Rectangles are laid out against the picture's own size, while the tracker and the cropper
    // work on the frame size. The two can differ: toNv21 turns a 641x481 picture into a 642x482
    // frame.
    layout.input = input.pictureSize();
    layout.output = options.outputSize;
    layout.grid = options.gridLayout;
    layout.keepAspect = options.keepAspect;
    std::unique_ptr<FaceTracker> faces;
    std::unique_ptr<RectSchedule> schedule;
    // Points at whichever of the two owners above gets filled, so the read stage need not know
    // which it is. Both owners are locals of this function and so outlive the pipeline.
    RectSource* rects = nullptr;
    if (options.faces) {
        // Zero means the flag was not given and becomes 5. The interval matters for raw input
        // only; other input passes 1.
        const int every = options.detectEvery ? options.detectEvery : kDefaultDetectEvery;
        faces = std::make_unique<FaceTracker>(layout, input.frameSize(), input.isRaw() ? every : 1,
                                              input.isRaw() ? kStreamDetectSide : kPhotoDetectSide,
                                              options.verbose);
        rects = faces.get();
    } else {
        schedule = std::make_unique<RectSchedule>(options.rects, layout, options.verbose);
        rects = schedule.get();
    }
    // Only a note: the crop goes on either way. A width of 1080 leaves 24 and prints it, 1088 is
    // 34 times 32 and does not.
    if (options.direct && options.outputSize.width % 32 != 0) {
        std::fprintf(stderr,
                     "vizcrop: note: with --direct the library writes straight into the output "
                     "memory only when the output width is a multiple of 32; %d is not, so it "
                     "copies the result there instead\n",
                     options.outputSize.width);
    }

    CropSettings settings;
    settings.input = input.frameSize();
    settings.output = options.outputSize;
    settings.background = options.background;
    settings.source = options.source;
    settings.direct = options.direct;
    // Converted once here and handed to every worker, which uses it as the whole output of a frame
    // without rectangles.
    const std::vector<uint8_t> background = backgroundFrame(options.outputSize, options.background);

    std::unique_ptr<RawWriter> raw;
    if (!options.rawOutput.empty()) raw = std::make_unique<RawWriter>(options.rawOutput);
    // Frame 0 is kept past the end of the pipeline, because the PNG and the preview are made from
    // it afterwards.
    std::vector<uint8_t> firstInput, firstOutput;
    RectList firstRects;
    const int frames = input.frameCount();
    // More workers than frames would have nothing to do, and fewer than one could not run: 3
    // frames with --jobs 8 give 3, a single photo gives 1.
    const int jobs = std::max(1, std::min(frames, options.jobs ? options.jobs : defaultJobs()));
    // Standard output carries the rectangles with --print-rects; the tool's
    // own lines then go to standard error.
    std::FILE* const rectStream = stdout;
    std::FILE* const status = options.printRects ? stderr : stdout;
    Progress progress(frames, isTerminal(status), status);

    PipelineStages stages;
    stages.read = [&](FrameJob& job) {
        // The index is tested before reading, so no read is tried past the last frame; false tells
        // the pipeline that the input has ended.
        if (job.index >= frames) return false;
        input.readFrame(&job.input);
        job.rects = rects->forFrame(job.index, job.input.data());
        return true;
    };
    // Each call builds a new worker, because a worker's Cropper has its own GPU environment,
    // source and output memory that two frames cannot use at once.
    stages.makeWorker = [&] { return std::make_unique<CropWorker>(settings, background); };
    stages.write = [&](const FrameJob& job) {
        if (raw) raw->write(job.output.data(), job.output.size());
        if (job.index == 0) {
            firstInput = job.input;
            firstOutput = job.output;
            firstRects = job.rects;
        }
        if (options.printRects) printFrameRects(job.index, *job.rects, rectStream);
        // The index plus one is the number of frames done only as long as jobs reach this stage in
        // frame order.
        progress.update(job.index + 1);
    };
    runPipeline(stages, jobs);
    progress.finish(frames);
    // Has to stand before raw->commit() and the savePng calls: the message promises that nothing
    // was written. It can only be asked once the pipeline is through, since a face may first turn
    // up in the last frame.
    if (faces && !faces->foundAny()) {
        throw ToolError(kExitNoFace, "no face found in '" + options.input + "'" +
                                         (frames > 1 ? " (in any of its frames)" : "") +
                                         "; nothing written");
    }
    const std::vector<RectPair>& pairs = *firstRects;

    if (raw) {
        raw->commit();
        std::fprintf(status, "wrote %s (%d frame%s of %s YUV 4:2:0, V before U)\n",
                     options.rawOutput.c_str(), frames, frames == 1 ? "" : "s",
                     toString(options.outputSize).c_str());
    }
    if (!options.pngOutput.empty() || !options.preview.empty()) {
        // Shared by the PNG and the preview. It is made from the cropped NV21 frame, so both show
        // the colour resolution of the 4:2:0 output.
        const RgbImage output = toRgb(firstOutput.data(), options.outputSize);
        const char* which = frames > 1 ? ", first frame" : "";
        if (!options.pngOutput.empty()) {
            savePng(options.pngOutput, output);
            std::fprintf(status, "wrote %s (%s%s)\n", options.pngOutput.c_str(),
                         toString(output.size()).c_str(), which);
        }
        if (!options.preview.empty()) {
            const RgbImage preview = makePreview(input.firstPicture(firstInput), output, pairs);
            savePng(options.preview, preview);
            std::fprintf(status, "wrote %s (%s, input and output side by side%s)\n",
                         options.preview.c_str(), toString(preview.size()).c_str(), which);
        }
    }
    return kExitOk;
}

}  // namespace vizcrop_tool
