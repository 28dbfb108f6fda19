/*
 * Builds the writers for a settled set of outputs, choosing a stream writer for raw and Y4M and a
 * picture writer for the other formats. Every target passes refuseTerminal() before a writer takes
 * it over. The preview, if one is named, comes last.
 */
#include "outputs/CropOutputs.h"

#include "outputs/OutputTarget.h"
#include "outputs/PictureWriter.h"
#include "outputs/PreviewWriter.h"
#include "outputs/StreamWriter.h"

namespace vizcrop_tool {

std::vector<std::unique_ptr<FrameWriter>> openCropOutputs(const OutputSet& outputs,
                                                          const WriteSettings& settings,
                                                          const FrameReader& reader) {
    // If a later output throws, the writers opened so far are destroyed along with this vector.
    std::vector<std::unique_ptr<FrameWriter>> writers;
    for (const OutputFile& output : outputs.files) {
        auto target = std::make_unique<OutputTarget>(output.path, settings.force);
        // This must come before the move below, which leaves `target` null.
        refuseTerminal(*target);
        if (output.format == OutputFormat::kRaw || output.format == OutputFormat::kY4m) {
            const std::string rate = reader.frameRate();
            // An empty rate becomes 25:1. The last argument is true only when the reader states a
            // colour range.
            writers.push_back(std::make_unique<StreamWriter>(
                std::move(target), output.format, settings.size, rate.empty() ? "25:1" : rate,
                reader.statedRange() != ColourRange::kUnstated));
        } else {
            writers.push_back(std::make_unique<PictureWriter>(std::move(target), output.format,
                                                              settings.size,
                                                              pictureSettings(settings, reader)));
        }
    }
    if (!outputs.preview.empty()) {
        auto target = std::make_unique<OutputTarget>(outputs.preview, settings.force);
        refuseTerminal(*target);
        writers.push_back(std::make_unique<PreviewWriter>(std::move(target), reader,
                                                          settings.size, settings.previewSize));
    }
    return writers;
}

}  // namespace vizcrop_tool
