/*
 * Turns the crop options into a list of frame writers. The paths are first compared with one
 * another, then each gets an OutputTarget that is moved into the writer suited to its format.
 * Because the comparison comes first, a clash is reported before any target is created. The
 * writers keep the order of the options, with the preview last.
 */
#include "out/CropOutputs.h"

#include <filesystem>

#include "out/OutputTarget.h"
#include "out/PictureWriter.h"
#include "out/PreviewWriter.h"
#include "out/StreamWriter.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

void checkDistinct(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        // `j` stays below `i`, so each pair is compared once and no path with itself: three paths
        // give (1,0), (2,0) and (2,1).
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            // Links and dot segments are resolved as far as the path exists, so a file not yet
            // written can be compared too.
            if (fs::weakly_canonical(paths[i], error) == fs::weakly_canonical(paths[j], error)) {
                throw UsageError("'" + paths[i] + "' is given for two outputs");
            }
        }
    }
}

}  // namespace

std::vector<std::unique_ptr<FrameWriter>> openCropOutputs(const CropOptions& options,
                                                          const FrameReader& reader) {
    std::vector<std::string> paths;
    for (const OutputArgument& output : options.outputs) paths.push_back(output.path);
    if (!options.preview.empty()) paths.push_back(options.preview);
    checkDistinct(paths);

    std::vector<std::unique_ptr<FrameWriter>> writers;
    for (const OutputArgument& output : options.outputs) {
        auto target = std::make_unique<OutputTarget>(output.path, options.force);
        if (output.format == OutputFormat::kRaw || output.format == OutputFormat::kY4m) {
            // An empty rate means the reader has none to give; the stream is then written at 25:1.
            const std::string rate = reader.frameRate();
            writers.push_back(std::make_unique<StreamWriter>(
                std::move(target), output.format, options.outputSize, rate.empty() ? "25:1" : rate));
        } else {
            writers.push_back(std::make_unique<PictureWriter>(std::move(target), output.format,
                                                              options.outputSize,
                                                              pictureSettings(options, reader)));
        }
    }
    if (!options.preview.empty()) {
        writers.push_back(std::make_unique<PreviewWriter>(
            std::make_unique<OutputTarget>(options.preview, options.force), reader,
            options.outputSize, options.previewSize));
    }
    return writers;
}

}  // namespace vizcrop_tool
