// vizcrop crop: a photo or a raw stream in, the cropped frames out.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ColorConvert.h"
#include "Commands.h"
#include "CropOptions.h"
#include "Cropper.h"
#include "Help.h"
#include "ImageIO.h"
#include "InputSource.h"
#include "Layout.h"
#include "OutputFiles.h"
#include "Preview.h"
#include "Progress.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> outputPaths(const CropOptions& options) {
    std::vector<std::string> paths;
    for (const std::string* path : {&options.pngOutput, &options.rawOutput, &options.preview}) {
        if (!path->empty()) paths.push_back(*path);
    }
    return paths;
}

void checkOutputs(const CropOptions& options) {
    const std::vector<std::string> paths = outputPaths(options);
    for (size_t i = 0; i < paths.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            if (fs::weakly_canonical(paths[i], error) == fs::weakly_canonical(paths[j], error)) {
                throw UsageError("'" + paths[i] + "' is given for two outputs");
            }
        }
        checkOutputPath(paths[i], options.force);
    }
}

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

void warnAboutRects(const std::vector<RectPair>& pairs, Size input, Size output) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!inside(pairs[i].source, input)) {
            std::fprintf(stderr,
                         "vizcrop: warning: rectangle %zu: source %s reaches outside the %s "
                         "input; the edge pixels are repeated there\n",
                         i + 1, toString(pairs[i].source).c_str(), toString(input).c_str());
        }
        if (!inside(pairs[i].destination, output)) {
            std::fprintf(stderr,
                         "vizcrop: warning: rectangle %zu: destination %s reaches outside the "
                         "%s output; only the part inside is drawn\n",
                         i + 1, toString(pairs[i].destination).c_str(), toString(output).c_str());
        }
    }
}

void printRects(const std::vector<RectPair>& pairs) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        std::printf("rectangle %zu: %s:%s\n", i + 1, toString(pairs[i].source).c_str(),
                    toString(pairs[i].destination).c_str());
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
    checkOutputs(options);

    InputSource input(options.input, options.inputSize);
    const std::vector<RectPair> pairs = resolveRects(options);
    warnAboutRects(pairs, input.pictureSize(), options.outputSize);
    if (options.verbose) printRects(pairs);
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
    Cropper cropper(settings);

    std::unique_ptr<RawWriter> raw;
    if (!options.rawOutput.empty()) raw = std::make_unique<RawWriter>(options.rawOutput);
    const size_t outputBytes = nv21Bytes(options.outputSize);
    std::vector<uint8_t> frame, firstInput, firstOutput;
    const int frames = input.frameCount();
    Progress progress(frames, stdoutIsTerminal());
    for (int i = 0; i < frames; ++i) {
        input.readFrame(&frame);
        const uint8_t* result = cropper.crop(frame.data(), pairs);
        if (raw) raw->write(result, outputBytes);
        if (i == 0) {
            firstInput = frame;
            firstOutput.assign(result, result + outputBytes);
        }
        progress.update(i + 1);
    }
    progress.finish(frames);

    if (raw) {
        raw->commit();
        std::printf("wrote %s (%d frame%s of %s YUV 4:2:0, V before U)\n",
                    options.rawOutput.c_str(), frames, frames == 1 ? "" : "s",
                    toString(options.outputSize).c_str());
    }
    if (!options.pngOutput.empty() || !options.preview.empty()) {
        const RgbImage output = toRgb(firstOutput.data(), options.outputSize);
        const char* which = frames > 1 ? ", first frame" : "";
        if (!options.pngOutput.empty()) {
            savePng(options.pngOutput, output);
            std::printf("wrote %s (%s%s)\n", options.pngOutput.c_str(),
                        toString(output.size()).c_str(), which);
        }
        if (!options.preview.empty()) {
            const RgbImage preview = makePreview(input.firstPicture(firstInput), output, pairs);
            savePng(options.preview, preview);
            std::printf("wrote %s (%s, input and output side by side%s)\n", options.preview.c_str(),
                        toString(preview.size()).c_str(), which);
        }
    }
    return kExitOk;
}

}  // namespace vizcrop_tool
