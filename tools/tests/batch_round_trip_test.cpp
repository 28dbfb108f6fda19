// A batch's --print-rects given back to the same batch with --rects crops
// the same bytes: each photo's section binds its rectangles to it, and with
// {face} outputs the boxes printed are those the face files were cut from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr char kModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

bool exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

Picture grey(int width, int height) {
    return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 128)};
}

// Her twice, side by side, the right one smaller: two faces whose boxes
// differ from the one-face photo's.
Picture twice(const Picture& photo) {
    Picture canvas = grey(photo.width * 2, photo.height);
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
            const uint8_t* from = &photo.rgb[(static_cast<size_t>(y) * photo.width + x) * 3];
            std::copy(from, from + 3, &canvas.rgb[(static_cast<size_t>(y) * canvas.width + x) * 3]);
            if (x % 2 == 0 && y % 2 == 0) {
                const int to = (y / 2 + photo.height / 4) * canvas.width + photo.width + x / 2 +
                               photo.width / 4;
                std::copy(from, from + 3, &canvas.rgb[static_cast<size_t>(to) * 3]);
            }
        }
    }
    return canvas;
}

struct RoundTrip {
    const char* name;  // also the folder of its outputs, under o1- and o2-
    const char* out;   // the --out template in it
    bool align;
    std::vector<std::string> files;  // written by both runs
};

TEST(BatchRoundTrip, PrintedRectanglesCropTheSameBytesAgain) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    Picture photo;
    if (!exists(kAstronaut) || !readPng(kAstronaut, &photo)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    const RoundTrip cases[] = {
        {"grid", "{name}.png", false, {"one.png", "two.png"}},
        {"faces", "{name}-{face}.png", false, {"one-1.png", "two-1.png", "two-2.png"}},
        {"aligned", "{name}-{face}.png", true, {"one-1.png", "two-1.png", "two-2.png"}},
    };
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    writePng(folder.file("in/one.png"), photo);
    writePng(folder.file("in/two.png"), twice(photo));
    writePng(folder.file("in/none.png"), grey(256, 256));
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.align && !exists(kModel)) {
            std::printf("%s is missing: the aligned case is left out\n", kModel);
            continue;
        }
        const std::string first = std::string("o1-") + c.name;
        const std::string second = std::string("o2-") + c.name;
        const auto batch = [&](const std::string& out, const std::vector<std::string>& how) {
            std::vector<std::string> args = {"crop",        "--in",    "in", "--out",
                                             out + "/" + c.out, "--out-size", "96x64"};
            args.insert(args.end(), how.begin(), how.end());
            return args;
        };
        std::vector<std::string> faces = {"--faces", "--print-rects"};
        if (c.align) faces.push_back("--align");
        const ToolRun found = runTool(batch(first, faces), folder.path());
        ASSERT_EQ(found.exitCode, 6) << found.err;
        ASSERT_NE(found.out.find("[in/two.png]\n"), std::string::npos) << found.out;
        writeText(folder.file(first + ".txt"), found.out);

        const ToolRun again =
            runTool(batch(second, {"--rects", first + ".txt", "--layout", "grid"}), folder.path());
        // The photo without a face has no section, and the file no
        // rectangles for every photo.
        EXPECT_EQ(again.exitCode, 7) << again.err;
        EXPECT_NE(again.err.find("vizcrop: error: in/none.png: no rectangles for it"),
                  std::string::npos)
            << again.err;
        for (const std::string& name : c.files) {
            const std::vector<uint8_t> written = readBytes(folder.file(first + "/" + name));
            EXPECT_FALSE(written.empty()) << name << " was not written";
            EXPECT_EQ(readBytes(folder.file(second + "/" + name)), written)
                << name << " is not the same again";
        }
        EXPECT_EQ(entriesOf(folder.file(second)), c.files);
    }
}

// Face 1's file stands for the photo's faces: they are put in place last
// face first.
TEST(BatchRoundTrip, SkipExistingTakesFaceOnesFileForThePhoto) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    Picture photo;
    if (!exists(kAstronaut) || !readPng(kAstronaut, &photo)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    writePng(folder.file("in/one.png"), photo);
    writePng(folder.file("in/two.png"), twice(photo));
    const std::vector<std::string> args = {"crop", "--in", "in", "--faces", "--out",
                                           "o/{name}-{face}.png", "--out-size", "96x64",
                                           "--skip-existing"};
    ASSERT_EQ(runTool(args, folder.path()).exitCode, 0);
    ASSERT_EQ(std::remove(folder.file("o/one-1.png").c_str()), 0);
    const ToolRun run = runTool(args, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1 photo processed in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", 1 skipped"), std::string::npos) << run.out;
    EXPECT_TRUE(exists(folder.file("o/one-1.png").c_str()));
}

}  // namespace
