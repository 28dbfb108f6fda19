// vizcrop crop: frames in from a reader, cropped, out to the writers.
#include <cstdio>

#include "Commands.h"
#include "CropOptions.h"
#include "CropOutputs.h"
#include "Cropper.h"
#include "FrameReader.h"
#include "Help.h"
#include "Layout.h"
#include "LibraryLog.h"
#include "Progress.h"
#include "RectCheck.h"
#include "TemporaryFiles.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

std::vector<RectPair> resolveRects(const CropOptions& options) {
    std::vector<RectPair> pairs;
    std::vector<ROIDATA> sources;
    for (const RectSpec& spec : options.rects) sources.push_back(spec.source);
    const std::vector<ROIDATA> destinations =
        options.gridLayout ? gridLayout(sources, options.outputSize, options.keepAspect)
                           : std::vector<ROIDATA>();
    for (size_t i = 0; i < options.rects.size(); ++i) {
        pairs.push_back(
            {sources[i], options.gridLayout ? destinations[i] : options.rects[i].destination});
    }
    return pairs;
}

void printRects(const std::vector<RectPair>& pairs) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        std::printf("rectangle %zu: %s:%s\n", i + 1, toString(pairs[i].source).c_str(),
                    toString(pairs[i].destination).c_str());
    }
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

    std::unique_ptr<FrameReader> reader =
        openFrameReader({options.input, options.inputSize, options.background});
    const std::vector<RectPair> pairs = resolveRects(options);
    checkRects(pairs, reader->pictureSize(), options.outputSize);
    std::vector<std::unique_ptr<FrameWriter>> writers = openCropOutputs(options, *reader);
    if (options.verbose) printRects(pairs);
    noteDirectWidth(options);

    CropSettings settings;
    settings.input = reader->frameSize();
    settings.output = options.outputSize;
    settings.background = options.background;
    settings.source = options.source;
    settings.direct = options.direct;
    Cropper cropper(settings);

    Progress progress(reader->frameCount(), stdoutIsTerminal());
    std::vector<uint8_t> input;
    int frames = 0;
    while (reader->next(&input)) {
        const CroppedFrame frame{frames, input, pairs, cropper.crop(input.data(), pairs)};
        for (const auto& writer : writers) writer->write(frame);
        progress.update(++frames);
    }
    if (frames == 0) throw FileError("'" + options.input + "' holds no frames");
    progress.finish(frames);
    for (const auto& writer : writers) std::printf("%s\n", writer->finish(frames).c_str());
    return kExitOk;
}

}  // namespace vizcrop_tool
