// A batch that can be run again: the folders its names lie in are made
// (or, with --no-mkdir, refused before any photo is read); SIGINT stops it
// with the photos done, the list of those without a face
// and a summary written; and --skip-existing passes over the photos an
// earlier run wrote, so a batch stopped half way resumes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Three photos a.png, b.png, c.png in "in", and one that is no photo.
void writePhotos(const TempFolder& folder, bool withBroken) {
    mkdir(folder.file("in").c_str(), 0755);
    writePng(folder.file("in/a.png"), flat(64, 48, {200, 40, 40}));
    writePng(folder.file("in/b.png"), flat(64, 48, {40, 200, 40}));
    writePng(folder.file("in/c.png"), flat(64, 48, {40, 40, 200}));
    if (withBroken) writeText(folder.file("in/d.png"), "not a picture");
}

const std::vector<std::string> kCrop = {"--out-size", "32x24", "--rect", "8,8,32,24:0,0,32,24"};

std::vector<std::string> withCrop(std::vector<std::string> args) {
    args.insert(args.end(), kCrop.begin(), kCrop.end());
    return args;
}

TEST(MissingFolders, AreMadeAndNamedInTheSummary) {
    TempFolder folder;
    writePhotos(folder, false);
    // The fixed part of each template, and the folders {name} fills in.
    const ToolRun run = runTool(withCrop({"crop", "--in", "in", "--out", "out/crops/{name}/crop.png",
                                          "--preview", "checks/{n}.png"}),
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"a", "b", "c"}) {
        Picture picture;
        EXPECT_TRUE(readPng(folder.file(std::string("out/crops/") + name + "/crop.png"), &picture))
            << name;
    }
    EXPECT_TRUE(isFolder(folder.file("checks")));
    EXPECT_NE(run.out.find("; made 6 folders: 'out', 'out/crops', "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("'checks'"), std::string::npos) << run.out;
}

TEST(MissingFolders, AreRefusedWithNoMkdirBeforeAnyPhotoIsRead) {
    TempFolder folder;
    writePhotos(folder, true);
    mkdir(folder.file("out").c_str(), 0755);
    for (const char* out : {"missing/{name}.png", "out/{name}.png"}) {
        SCOPED_TRACE(out);
        // The output's folder missing, or the preview's: the whole batch
        // is refused.
        const ToolRun run = runTool(withCrop({"crop", "--in", "in", "--out", out, "--preview",
                                              std::string(out) == "out/{name}.png"
                                                  ? "gone/{name}.png"
                                                  : "out/{name}-p.png",
                                              "--no-mkdir"}),
                                    folder.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("' does not exist; make it, or leave out --no-mkdir"),
                  std::string::npos)
            << run.err;
        // No photo was read: the broken one would have been named.
        EXPECT_EQ(run.err.find("in/d.png"), std::string::npos) << run.err;
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in", "out"}));
    }
    // A folder {name} fills in is not made either: each photo fails alone.
    const ToolRun run =
        runTool(withCrop({"crop", "--in", "in/a.png", "--in", "in/b.png", "--out",
                          "out/{name}/crop.png", "--no-mkdir"}),
                folder.path());
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_FALSE(isFolder(folder.file("out/a")));
}

// The first run stopped half way: a's outputs are there (its crop replaced
// by a mark the second run must not touch), b's are not, and c has its crop
// but not its preview.
TEST(SkipExisting, ResumesABatchWithoutRewritingWhatIsDone) {
    TempFolder folder;
    writePhotos(folder, false);
    const std::vector<std::string> args =
        withCrop({"crop", "--in", "in", "--out", "out/{name}.png", "--preview", "out/{name}-p.png"});
    ASSERT_EQ(runTool(args, folder.path()).exitCode, 0);
    const std::vector<uint8_t> b = readBytes(folder.file("out/b.png"));
    writeText(folder.file("out/a.png"), "done before");
    ASSERT_EQ(std::remove(folder.file("out/b.png").c_str()), 0);
    ASSERT_EQ(std::remove(folder.file("out/b-p.png").c_str()), 0);
    ASSERT_EQ(std::remove(folder.file("out/c-p.png").c_str()), 0);

    std::vector<std::string> resume = args;
    resume.push_back("--skip-existing");
    const ToolRun run = runTool(resume, folder.path());
    // c is not done, and its crop is in the way without --force.
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("vizcrop: error: in/c.png: 'out/c.png' already exists"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("2 photos processed in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": 1 failure, 1 skipped (written before)\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(readText(folder.file("out/a.png")), "done before") << "a skipped photo was written";
    EXPECT_EQ(readBytes(folder.file("out/b.png")), b);

    resume.push_back("--force");
    const ToolRun forced = runTool(resume, folder.path());
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("1 photo processed in "), std::string::npos) << forced.out;
    EXPECT_NE(forced.out.find(": 0 failures, 2 skipped (written before)\n"), std::string::npos)
        << forced.out;
    EXPECT_EQ(readText(folder.file("out/a.png")), "done before");
    Picture picture;
    EXPECT_TRUE(readPng(folder.file("out/c-p.png"), &picture));
}

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> set;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) set.insert(line);
    return set;
}

// Photos p00 to p59, by name one worker's order: the even ones a face, the
// odd ones flat grey. Stopped once some are done, the run has written the
// faces of a first run of photos, and listed the photos without a face of
// that same run.
TEST(InterruptedBatch, ListsThePhotosWithoutAFaceDoneSoFarAndResumes) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    struct stat info;
    Picture face;
    if (stat(kAstronaut, &info) != 0 || !readPng(kAstronaut, &face)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    constexpr int kPhotos = 60;
    const auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof(text), "p%02d", i);
        return std::string(text);
    };
    for (int i = 0; i < kPhotos; ++i) {
        writePng(folder.file("in/" + name(i) + ".png"),
                 i % 2 ? flat(512, 512, {120, 120, 120}) : face);
    }
    const std::vector<std::string> args = {"crop", "--in", "in", "--faces", "--out",
                                           "out/{name}.png", "--out-size", "64x48",
                                           "--no-face-list", "none.txt", "--jobs", "1"};
    RunningTool tool(args, folder.path());
    for (int i = 0; i < 6000 && stat(folder.file("out/p04.png").c_str(), &info) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tool.signal(SIGINT);
    const ToolRun run = tool.wait();
    ASSERT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_NE(run.out.find("; stopped by SIGINT, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" not done\n"), std::string::npos) << run.out;

    // The faces written: p00, p02, ... up to the last one done, no temporary
    // file among them.
    const std::vector<std::string> written = entriesOf(folder.file("out"));
    ASSERT_GE(written.size(), 3u);
    ASSERT_LT(written.size(), static_cast<size_t>(kPhotos / 2)) << "the signal came too late";
    for (size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(written[k], name(2 * static_cast<int>(k)) + ".png");
    }
    const int last = 2 * (static_cast<int>(written.size()) - 1);
    // Listed: every photo without a face before the last face done, and
    // perhaps the one after it.
    const std::set<std::string> listed = lines(readText(folder.file("none.txt")));
    std::set<std::string> expected;
    for (int i = 1; i < last; i += 2) expected.insert("in/" + name(i) + ".png");
    if (listed.count("in/" + name(last + 1) + ".png")) expected.insert("in/" + name(last + 1) + ".png");
    EXPECT_EQ(listed, expected) << readText(folder.file("none.txt"));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in", "none.txt", "out"}));

    // Resumed: the photos written are passed over, the rest done, and the
    // list names every photo without a face.
    std::vector<std::string> resume = args;
    resume.push_back("--skip-existing");
    const ToolRun resumed = runTool(resume, folder.path());
    EXPECT_EQ(resumed.exitCode, 6) << resumed.err;
    EXPECT_NE(resumed.out.find(", " + std::to_string(written.size()) + " skipped"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(entriesOf(folder.file("out")).size(), static_cast<size_t>(kPhotos / 2));
    EXPECT_EQ(lines(readText(folder.file("none.txt"))).size(), static_cast<size_t>(kPhotos / 2));
}

}  // namespace
