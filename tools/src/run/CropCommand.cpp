// vizcrop crop: frames from a reader, each with its rectangles, cropped by a
// pipeline of workers, and handed in order to the writers.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "run/Batch.h"
#include "run/Commands.h"
#include "options/CropOptions.h"
#include "outputs/CropOutputs.h"
#include "run/CropWorker.h"
#include "library/Cropper.h"
#include "rects/FaceDetector.h"
#include "rects/FaceLandmarks.h"
#include "rects/FaceTracker.h"
#include "in/FrameReader.h"
#include "options/Help.h"
#include "run/JobCount.h"
#include "in/JpegScale.h"
#include "library/LibraryLog.h"
#include "outputs/Originals.h"
#include "outputs/OutputTarget.h"
#include "outputs/SettledNames.h"
#include "run/Pipeline.h"
#include "run/Progress.h"
#include "run/WorkerProcesses.h"
#include "rects/RectSchedule.h"
#include "outputs/TemporaryFiles.h"
#include "ColorConvert.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Detection on streams runs on every kDefaultDetectEvery-th frame unless
// --detect-every says otherwise; on a copy of a frame as a photo's, so a
// stream's frame finds the faces the same picture does as a photo.
constexpr int kDefaultDetectEvery = 5;

// One line a source rectangle: frame,x,y,width,height, and @angle when it is
// turned (every one with --align).
void printFrameRects(int frame, const std::vector<RectPair>& pairs, bool withAngles,
                     std::FILE* stream) {
    for (const RectPair& pair : pairs) {
        std::fprintf(stream, "%d,%s\n", frame, sourceText(pair, withAngles).c_str());
    }
}

bool framesOnStandardOutput(const CropOptions& options) {
    for (const OutputTemplate& output : options.out.outputs) {
        if (output.name.pattern() == "-") return true;
    }
    return false;
}

// For a run that gives up after the frames went out: a FIFO or standard
// output has them already, a file is not put in place.
std::string whatWasWritten(const std::vector<std::unique_ptr<FrameWriter>>& writers, int frames) {
    std::string delivered;
    for (const auto& writer : writers) {
        const std::string what = writer->delivered(frames);
        if (!what.empty()) delivered += (delivered.empty() ? "" : ", ") + what;
    }
    if (delivered.empty()) return "nothing written";
    return "the background alone went to " + delivered + "; nothing else was written";
}

void noteDirectWidth(const CropOptions& options) {
    if (options.direct && options.outputSize.width % 32 != 0) {
        std::fprintf(stderr,
                     "vizcrop: note: with --direct the library writes straight into the output "
                     "memory only when the output width is a multiple of 32; %d is not, so it "
                     "copies the result there instead\n",
                     options.outputSize.width);
    }
}

}  // namespace

int runCrop(const std::vector<std::string>& args) {
    const CropOptions options = parseCropOptions(args);
    if (options.help) {
        std::fputs(cropHelp().c_str(), stdout);
        return kExitOk;
    }
    setLibraryLogging(options.verbose);
    removeTemporaryFilesOnSignals();
    if (options.batch) return runBatch(options);
    const std::string& input = options.inputs[0];
    // The outputs are told apart, and from the files read, before anything
    // is read.
    std::vector<std::string> read = options.readFiles;
    read.push_back(input);
    const Originals originals(read);
    const std::vector<BatchPhoto> one{{input, "", 1}};
    const SettledNames names(options.out, one, originals);
    // Frames on standard output: the tool's own lines go to standard error
    // from the start.
    if (framesOnStandardOutput(options)) close(takeStandardOutputForFrames());
    // The rectangles take standard output when the frames do not, and the
    // tool's own lines go to standard error then too; with the frames there,
    // standard output already leads to standard error.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> rectStream(nullptr, std::fclose);
    if (options.printRects && !framesOnStandardOutput(options)) {
        rectStream.reset(fdopen(takeStandardOutputForFrames(), "w"));
        if (!rectStream) throw FileError("cannot print the rectangles on standard output");
    }

    // A fixed crop that shrinks a JPEG decodes it smaller.
    RectArgumentsByFrame arguments = options.rects;
    int eighths = 8;
    if (!options.faces && !options.printRects && arguments.size() == 1 && arguments.count(0) &&
        input != "-") {
        LayoutSettings sizes;
        sizes.output = options.outputSize;
        sizes.grid = options.gridLayout;
        sizes.keepAspect = options.keepAspect;
        eighths = jpegDecodeEighths(input, layOut(arguments[0], sizes));
        if (eighths < 8) arguments[0] = scaledArguments(arguments[0], eighths);
    }
    const std::unique_ptr<FrameReader> reader =
        openFrameReader({input, options.inputSize, options.background, eighths, options.range});
    const bool stream = reader->frameCount() != 1;
    LayoutSettings layout;
    layout.input = reader->pictureSize();
    layout.output = options.outputSize;
    layout.grid = options.gridLayout;
    layout.keepAspect = options.keepAspect;
    // A stream of unknown length (0) does not limit the workers.
    const int known = reader->frameCount();
    const int chosen = options.jobs ? options.jobs : defaultJobs();
    const int jobs = std::max(1, known > 0 ? std::min(known, chosen) : chosen);

    CropSettings settings;
    settings.input = reader->frameSize();
    settings.output = options.outputSize;
    settings.background = options.background;
    settings.source = options.source;
    settings.direct = options.direct;
    const std::vector<uint8_t> background =
        backgroundFrame(options.outputSize, options.background);
    const auto makeWorker = [&] { return std::make_unique<CropWorker>(settings, background); };
    // Worker processes are forked here, while this process has no thread but
    // its own (a fork copies only the calling thread, and a lock another
    // thread held stays held in the child for good) and no GPU; each sets up
    // its library object at its first frame.
    std::unique_ptr<WorkerProcesses> workers;
    if (jobs > 1) {
        workers = std::make_unique<WorkerProcesses>(nv21Bytes(reader->frameSize()),
                                                    background.size(), makeWorker, jobs);
    }
    std::unique_ptr<RectSource> rects;
    std::unique_ptr<FaceTracker> faces;
    if (options.faces) {
        const int every = options.detectEvery ? options.detectEvery : kDefaultDetectEvery;
        const Size detection =
            detectionSize(reader->frameSize(), kPhotoDetectSide, options.minFace);
        std::unique_ptr<FaceLandmarks> landmarks;
        if (options.align) landmarks = std::make_unique<FaceLandmarks>(landmarkModel(options));
        faces = std::make_unique<FaceTracker>(layout, options.faceBoxes, reader->frameSize(),
                                              detection, stream ? every : 1, jobs,
                                              options.verbose, landmarks.get());
    } else {
        rects = std::make_unique<RectSchedule>(arguments, layout, options.verbose);
    }
    RectSource& rectSource = faces ? static_cast<RectSource&>(*faces) : *rects;
    // Every output is opened, and so known to be writable, before any frame.
    const std::vector<std::unique_ptr<FrameWriter>> writers =
        openCropOutputs(names.photo(0), options.out.settings, *reader);
    noteDirectWidth(options);

    Progress progress(known, stdoutIsTerminal());

    PipelineStages stages;
    stages.inputBytes = nv21Bytes(reader->frameSize());
    stages.outputBytes = background.size();
    stages.read = [&](FrameJob& job) {
        if (!reader->next(&job.input)) return false;
        job.pending = rectSource.forFrame(job.index, job.input.data());
        return true;
    };
    stages.makeWorker = makeWorker;
    stages.write = [&](const FrameJob& job) {
        const CroppedFrame frame{job.index, job.input, *job.rects, job.output};
        for (const auto& writer : writers) writer->write(frame);
        if (options.printRects) {
            printFrameRects(job.index, *job.rects, options.align,
                            rectStream ? rectStream.get() : stdout);
        }
        progress.update(job.index + 1);
    };
    const int frames = runPipeline(stages, workers.get());
    const std::string& cut = reader->cutShort();
    if (frames == 0) {
        throw FileError(cut.empty() ? "'" + input + "' holds no frames"
                                    : cut + "; it holds no whole frame, nothing written");
    }
    progress.finish(frames);
    if (faces && !faces->foundAny()) {
        throw ToolError(kExitNoFace, "no face found in '" + input + "'" +
                                         (frames > 1 ? " (in any of its frames)" : "") + "; " +
                                         whatWasWritten(writers, frames));
    }
    for (const auto& writer : writers) std::printf("%s\n", writer->finish(frames).c_str());
    if (rectStream && std::fclose(rectStream.release()) != 0) {
        throw FileError("cannot print the rectangles on standard output");
    }
    // A stream cut short keeps every whole frame, written and in place; the
    // exit code tells a script that the end is missing.
    if (!cut.empty()) {
        throw ToolError(kExitCutShort, cut + "; the " + std::to_string(frames) + " whole frame" +
                                           (frames == 1 ? "" : "s") + " before it " +
                                           (frames == 1 ? "was" : "were") + " written");
    }
    return kExitOk;
}

}  // namespace vizcrop_tool
