// A crop has as many outputs as it asks for, with no fixed cap: twenty files
// of one photo, a file for each of twenty faces, and twenty temporary files
// open at once, in one crop or across the workers of a batch, that SIGINT
// removes, every one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr int kOutputs = 20;
constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

int temporaryFiles(const std::vector<std::string>& entries) {
    int count = 0;
    for (const std::string& name : entries) {
        count += name.find(".vizcrop-") != std::string::npos && name.size() > 4 &&
                 name.compare(name.size() - 4, 4, ".tmp") == 0;
    }
    return count;
}

TEST(ManyOutputs, TwentyFilesOfOnePhoto) {
    TempFolder folder;
    writePng(folder.file("a.png"), Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, 90)});
    std::vector<std::string> args = {"crop", "--in", "a.png", "--out-size", "32x24",
                                     "--rect", "0,0,64,48:0,0,32,24"};
    for (int i = 1; i <= kOutputs; ++i) {
        args.insert(args.end(), {"--out", "{name}-" + std::to_string(i) + ".png"});
    }
    const ToolRun run = runTool(args, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.entries().size(), kOutputs + 1u);
    const std::vector<uint8_t> first = readBytes(folder.file("a-1.png"));
    for (int i = 2; i <= kOutputs; ++i) {
        EXPECT_EQ(readBytes(folder.file("a-" + std::to_string(i) + ".png")), first) << i;
    }
}

// Her head (256 x 256, the face about 88 pixels) five across, four down.
bool twentyFaces(Picture* grid) {
    struct stat info;
    Picture photo;
    if (stat(kAstronaut, &info) != 0 || !readPng(kAstronaut, &photo)) return false;
    *grid = Picture{256 * 5, 256 * 4, std::vector<uint8_t>(256 * 5 * 256 * 4 * 3)};
    for (int y = 0; y < grid->height; ++y) {
        for (int x = 0; x < grid->width; ++x) {
            const uint8_t* from = &photo.rgb[((y % 256) * photo.width + 80 + x % 256) * 3];
            std::copy(from, from + 3, &grid->rgb[(y * grid->width + x) * 3]);
        }
    }
    return true;
}

// Faces of one photo and another's share no file: photo a's faces 11 to 20
// are named as a1's faces 1 to 9 would be, so a1, claiming its names once its
// faces are found, fails whole and a's files stay a's.
TEST(ManyOutputs, AFileForEachOfTwentyFaces) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    Picture grid;
    if (!twentyFaces(&grid)) GTEST_SKIP() << kAstronaut << " is missing";
    TempFolder folder;
    writePng(folder.file("a.png"), grid);
    writePng(folder.file("a1.png"), grid);
    mkdir(folder.file("o").c_str(), 0755);
    const std::vector<std::string> crop = {"--faces", "--out-size", "64x64", "--out",
                                           "o/{name}{face}.png", "--jobs", "1"};
    std::vector<std::string> alone = {"crop", "--in", "a.png"};
    alone.insert(alone.end(), crop.begin(), crop.end());
    const ToolRun first = runTool(alone, folder.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find(": 20 faces,"), std::string::npos) << first.out;
    std::vector<std::vector<uint8_t>> faces;
    for (int face = 1; face <= kOutputs; ++face) {
        const std::string path = folder.file("o/a" + std::to_string(face) + ".png");
        faces.push_back(readBytes(path));
        EXPECT_FALSE(faces.back().empty()) << path;
        std::remove(path.c_str());
    }

    std::vector<std::string> both = {"crop", "--in", "a.png", "--in", "a1.png"};
    both.insert(both.end(), crop.begin(), crop.end());
    const ToolRun run = runTool(both, folder.path());
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("a1.png: 'o/a11.png' (face 1) is also the name of another output of "
                           "'a.png'; nothing of it written"),
              std::string::npos)
        << run.err;
    for (int face = 1; face <= kOutputs; ++face) {
        EXPECT_EQ(readBytes(folder.file("o/a" + std::to_string(face) + ".png")), faces[face - 1])
            << "face " << face << " of a.png";
    }
    struct stat info;
    EXPECT_NE(stat(folder.file("o/a120.png").c_str(), &info), 0) << "a1.png's face 20 written";
}

// The input is a FIFO the test holds open after one frame, so the run waits
// for the second with its twenty outputs open under temporary names.
TEST(ManyOutputs, InterruptedLeavesNoTemporaryFile) {
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.file("in.fifo").c_str(), 0600), 0);
    std::vector<std::string> args = {"crop", "--in", "in.fifo", "--in-size", "64x48",
                                     "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24"};
    for (int i = 1; i <= kOutputs; ++i) {
        args.insert(args.end(), {"--out", "out" + std::to_string(i) + ".yuv"});
    }
    RunningTool tool(args, folder.path());
    const int feed = open(folder.file("in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
    ASSERT_EQ(write(feed, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // Waits (a long while at most, on a slow machine) for every temporary file.
    for (int i = 0; i < 3000 && temporaryFiles(folder.entries()) < kOutputs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(temporaryFiles(folder.entries()), kOutputs) << "the run did not open its outputs";
    tool.signal(SIGINT);
    const ToolRun run = tool.wait();
    close(feed);
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.fifo"}))
        << "temporary files or outputs were left behind";
}

// Two workers, each with a photo's ten files open under temporary names and
// waiting to open its eleventh, a FIFO no one reads: SIGINT removes all
// twenty temporary files.
TEST(ManyOutputs, InterruptedBatchLeavesNoTemporaryFile) {
    TempFolder folder;
    mkdir(folder.file("o").c_str(), 0755);
    mkdir(folder.file("f").c_str(), 0755);
    std::vector<std::string> args = {"crop", "--in", "a.png", "--in", "b.png", "--jobs", "2",
                                     "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24"};
    for (const char* photo : {"a", "b"}) {
        writePng(folder.file(std::string(photo) + ".png"),
                 Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, 90)});
        ASSERT_EQ(mkfifo(folder.file(std::string("f/") + photo + ".png").c_str(), 0600), 0);
    }
    for (int i = 1; i <= kOutputs / 2; ++i) {
        args.insert(args.end(), {"--out", "o/{name}-" + std::to_string(i) + ".png"});
    }
    args.insert(args.end(), {"--out", "f/{name}.png"});
    RunningTool tool(args, folder.path());
    const auto inO = [&] { return entriesOf(folder.file("o")); };
    // Two minutes at most: under an emulator setting up each worker's GPU
    // takes many seconds.
    for (int i = 0; i < 12000 && temporaryFiles(inO()) < kOutputs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(temporaryFiles(inO()), kOutputs) << "the workers did not open their outputs";
    tool.signal(SIGINT);
    const ToolRun run = tool.wait();
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_EQ(temporaryFiles(inO()), 0) << "temporary files were left behind";
    EXPECT_TRUE(inO().empty()) << "outputs were left behind";
}

}  // namespace
