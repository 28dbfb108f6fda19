// vizcrop demo: draws its own scene, crops the faces into a grid and writes
// the input, the output and a preview into a folder.
#include <cstdio>
#include <filesystem>

#include "ColorConvert.h"
#include "run/Commands.h"
#include "library/Cropper.h"
#include "options/FlagReader.h"
#include "options/Help.h"
#include "rects/Layout.h"
#include "library/LibraryLog.h"
#include "outputs/OutputTarget.h"
#include "outputs/PictureEncode.h"
#include "outputs/Preview.h"
#include "run/Scene.h"
#include "outputs/TemporaryFiles.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

constexpr Size kDemoOutput{640, 480};
constexpr uint32_t kDemoBackground = 0xFF202024u;

// The defaults for a run with no flags. Without force set, the three OutputTargets are built with
// false as their second argument.
struct DemoOptions {
    bool help = false;
    std::string folder = "vizcrop-demo";
    bool force = false;
    bool verbose = false;
};

// Reads the flags left to right, so a repeated --out-dir leaves the last folder standing. Help
// does not end the loop: later flags are still read, and an empty folder name is refused even when
// help was asked for.
DemoOptions parseDemoOptions(const std::vector<std::string>& args) {
    DemoOptions options;
    FlagReader flags(args);
    while (flags.next()) {
        const std::string& flag = flags.flag();
        if (flag == "--help" || flag == "-h") {
            options.help = true;
        } else if (flag == "--out-dir") {
            options.folder = flags.value();
        } else if (flag == "--force") {
            flags.noValue();
            options.force = true;
        } else if (flag == "--verbose") {
            flags.noValue();
            options.verbose = true;
        } else {
            flags.unknown("demo");
        }
    }
    if (options.folder.empty()) throw UsageError("--out-dir needs a folder name");
    return options;
}

// Missing parents are made as well, and a directory that already exists is no error, so the demo
// can run again into the same folder.
void makeFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        throw FileError("cannot make folder '" + folder +
                        "': " + (error ? error.message() : "a file of that name is in the way"));
    }
}

}  // namespace

int runDemo(const std::vector<std::string>& args) {
    const DemoOptions options = parseDemoOptions(args);
    if (options.help) {
        std::fputs(demoHelp().c_str(), stdout);
        return kExitOk;
    }
    setLibraryLogging(options.verbose);
    removeTemporaryFilesOnSignals();
    makeFolder(options.folder);
    const fs::path folder(options.folder);
    const std::string inputPath = (folder / "input.png").string();
    const std::string outputPath = (folder / "output.png").string();
    const std::string previewPath = (folder / "preview.png").string();
    // The three targets are made before the scene is drawn and the Cropper set up, so an exception
    // from one of them ends the run before that work is spent.
    OutputTarget inputFile(inputPath, options.force);
    OutputTarget outputFile(outputPath, options.force);
    OutputTarget previewFile(previewPath, options.force);

    const Scene scene = drawScene();
    const Nv21Frame frame = toNv21(scene.image);
    // The cells must come back one a face and in the order of the faces, because the loop below
    // pairs them by index. The last argument matches --keep-aspect in the command printed at the
    // end.
    const std::vector<ROIDATA> cells = gridLayout(scene.faces, kDemoOutput, true);
    std::vector<RectPair> pairs;
    for (size_t i = 0; i < scene.faces.size(); ++i) pairs.push_back({scene.faces[i], cells[i]});

    CropSettings settings;
    // The crop's input size comes from the converted frame, not from a constant, so it follows the
    // scene if that changes size.
    settings.input = frame.size;
    settings.output = kDemoOutput;
    settings.background = kDemoBackground;
    Cropper cropper(settings);
    // The pointer crop() returns is converted into a picture of its own at once and not kept.
    // kDemoOutput must be the size given in the settings, since the pointer itself carries none.
    const RgbImage output = toRgb(cropper.crop(frame.bytes.data(), pairs), kDemoOutput);
    const RgbImage preview = makePreview(scene.image, output, pairs, {kDefaultPreviewWidth, kDefaultPreviewHeight});

    // All three pictures are encoded and written before the first commit, so a failure while
    // encoding or writing leaves none of them committed.
    inputFile.write(encodePng(scene.image));
    outputFile.write(encodePng(output));
    previewFile.write(encodePng(preview));
    inputFile.commit();
    outputFile.commit();
    previewFile.commit();

    std::printf("vizcrop demo: %zu faces on a %s scene, cropped on the GPU into a %s grid\n",
                scene.faces.size(), toString(scene.image.size()).c_str(),
                toString(kDemoOutput).c_str());
    std::printf("  %-28s %-10s the scene\n", inputPath.c_str(),
                toString(scene.image.size()).c_str());
    std::printf("  %-28s %-10s the faces\n", outputPath.c_str(), toString(output.size()).c_str());
    std::printf(
        "  %-28s %-10s the scene with each source rectangle outlined, beside the "
        "output\n",
        previewPath.c_str(), toString(preview.size()).c_str());
    // This command has to be kept in step with the settings above: size, background and layout are
    // repeated here. The colour prints as 0xFF202024, and the rectangles follow in the order of
    // the faces, which is the order they were laid out in.
    std::printf(
        "The same crop from the shell:\n  vizcrop crop --in %s --out faces.png "
        "--out-size %s --background 0x%08X --layout grid --keep-aspect",
        inputPath.c_str(), toString(kDemoOutput).c_str(), kDemoBackground);
    for (const ROIDATA& face : scene.faces) std::printf(" --rect %s", toString(face).c_str());
    // Normalising drops the detours of a relative folder: "a/../b" prints as the current directory
    // followed by "b". The temporary path lives until printf returns, so its c_str() stays valid.
    std::printf("\nPictures are in %s\n", fs::absolute(folder).lexically_normal().c_str());
    return kExitOk;
}

}  // namespace vizcrop_tool
