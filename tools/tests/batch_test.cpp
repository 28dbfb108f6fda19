// Many photos in one run: a folder and repeated --in, outputs named by a
// template, the same files for any --jobs; and the preview of a big photo
// kept to the size of a screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

TEST(Batch, EveryPhotoIntoFilesOfItsOwnName) {
    TempFolder folder;
    mkdir(folder.file("photos").c_str(), 0755);
    // Folder entries are taken by name; an explicit --in in its place.
    writePng(folder.file("photos/b.png"), flat(64, 48, {200, 40, 40}));
    writeJpeg(folder.file("photos/a.jpg"), flat(80, 60, {40, 200, 40}), 95);
    writeText(folder.file("photos/notes.txt"), "not a photo, not taken");
    writePng(folder.file("c.png"), flat(66, 50, {40, 40, 200}));
    mkdir(folder.file("out").c_str(), 0755);
    const struct {
        const char* file;
        Color color;
    } expected[] = {{"1-a.png", {40, 200, 40}}, {"2-b.png", {200, 40, 40}},
                    {"3-c.png", {40, 40, 200}}};
    std::vector<std::vector<uint8_t>> first;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const ToolRun run =
            runTool({"crop", "--in", "photos", "--in", "c.png", "--out", "out/{n}-{name}.png",
                     "--out-size", "32x24", "--rect", "8,8,16,12:0,0,32,24", "--jobs", jobs,
                     "--force"},
                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("3 photos processed in "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(": 0 failures\n"), std::string::npos) << run.out;
        std::vector<std::vector<uint8_t>> files;
        for (const auto& e : expected) {
            Picture out;
            ASSERT_TRUE(readPng(folder.file(std::string("out/") + e.file), &out)) << e.file;
            EXPECT_LE(maxDifference(out.at(16, 12), e.color), 6) << e.file;
            files.push_back(readBytes(folder.file(std::string("out/") + e.file)));
        }
        if (first.empty()) {
            first = files;
        } else {
            EXPECT_EQ(files, first) << "the files differ with the number of workers";
        }
    }
}

// A crop that fails for one photo alone (its rectangle lies outside it, a
// file is in the way) leaves the others done.
TEST(Batch, AFailedPhotoDoesNotStopTheOthers) {
    TempFolder folder;
    writePng(folder.file("small.png"), flat(16, 16, {90, 90, 90}));
    writePng(folder.file("big.png"), flat(64, 48, {90, 90, 90}));
    writePng(folder.file("kept.png"), flat(64, 48, {90, 90, 90}));
    writeText(folder.file("kept-out.png"), "keep");
    const ToolRun run = runTool({"crop", "--in", "small.png", "--in", "big.png", "--in",
                                 "kept.png", "--out", "{name}-out.png", "--out-size", "32x24",
                                 "--rect", "20,20,16,12:0,0,32,24"},
                                folder.path());
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("vizcrop: error: small.png: rectangle 1: source 20,20,16,12 lies "
                           "wholly outside"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("vizcrop: error: kept.png: 'kept-out.png' already exists"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(": 2 failures\n"), std::string::npos) << run.out;
    EXPECT_EQ(readText(folder.file("kept-out.png")), "keep");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"big-out.png", "big.png", "kept-out.png",
                                                          "kept.png", "small.png"}));
}

// A crop that shrinks a JPEG to a fifth decodes it at 3/8 of its size: the
// rectangle still comes from the same place. The photo is red left of x 400
// and blue right of it, and the source 300,100,200,200 straddles the edge at
// its middle, so the output turns from red to blue at x 32 of 64.
TEST(Photo, AShrunkJpegIsCutWhereTheRectangleSays) {
    TempFolder folder;
    Picture photo = flat(800, 600, {220, 30, 30});
    for (int y = 0; y < 600; ++y) {
        for (int x = 400; x < 800; ++x) {
            uint8_t* p = &photo.rgb[(y * 800 + x) * 3];
            p[0] = 30, p[1] = 30, p[2] = 220;
        }
    }
    writeJpeg(folder.file("halves.jpg"), photo, 95);
    const ToolRun run = runTool({"crop", "--in", "halves.jpg", "--out", "out.png", "--out-size",
                                 "64x64", "--rect", "300,100,200,200:0,0,64,64"},
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture out;
    ASSERT_TRUE(readPng(folder.file("out.png"), &out));
    for (int y : {4, 32, 60}) {
        for (int x = 0; x < 64; ++x) {
            // One output pixel each side of the edge may blend the two.
            if (x >= 31 && x <= 32) continue;
            const Color expected = x < 32 ? Color{220, 30, 30} : Color{30, 30, 220};
            EXPECT_LE(maxDifference(out.at(x, y), expected), 24) << "pixel " << x << "," << y;
        }
    }
}

// On a terminal (script(1) gives the run one) a batch draws its bar of
// photos done; the summary ends the run either way.
TEST(Batch, DrawsAProgressBarOnATerminal) {
    TempFolder folder;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        writePng(folder.file(name), flat(64, 48, {90, 90, 90}));
    }
    writeText(folder.file("run.sh"),
              "script -qec \"" + toolShellCommand() +
                  " crop --in a.png --in b.png --in c.png --out '{name}-out.png' --out-size "
                  "32x24 --rect 0,0,64,48:0,0,32,24\" /dev/null > terminal.txt\n");
    ASSERT_EQ(std::system(("cd '" + folder.path() + "' && sh run.sh").c_str()), 0);
    const std::string terminal = readText(folder.file("terminal.txt"));
    EXPECT_NE(terminal.find("\r[##############################] 3/3 photos"), std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find("3 photos processed in "), std::string::npos) << terminal;
}

struct PreviewCase {
    std::vector<std::string> flags;
    int mostWidth, mostHeight;  // the preview fits in this
    int leastWidth;             // and is at least this wide
};

TEST(Preview, FitsAScreenUnlessToldOtherwise) {
    TempFolder folder;
    writeJpeg(folder.file("big.jpg"), flat(4000, 3000, {120, 130, 140}), 80);
    const PreviewCase cases[] = {
        {{}, 1920, 1080, 1800},
        {{"--preview-size", "800x600"}, 800, 600, 700},
        {{"--preview-size", "8000x4000"}, 16 * 3 + 4000 + 640, 16 * 2 + 3000, 16 * 3 + 4000 + 640},
    };
    for (const PreviewCase& c : cases) {
        std::vector<std::string> args = {"crop",      "--in",         "big.jpg",
                                         "--preview", "preview.png", "--out-size",
                                         "640x480",   "--rect",       "1000,1000,800,600:0,0,640,480",
                                         "--force"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(testing::PrintToString(c.flags));
        const ToolRun run = runTool(args, folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Picture preview;
        ASSERT_TRUE(readPng(folder.file("preview.png"), &preview));
        EXPECT_LE(preview.width, c.mostWidth);
        EXPECT_LE(preview.height, c.mostHeight);
        EXPECT_GE(preview.width, c.leastWidth);
    }
}

}  // namespace
