// A folder of photos with entries that are no photo of the batch: links that
// loop or lead nowhere, a FIFO under a photo's name, a subfolder, hidden
// files and "._" sidecars. Every good photo is cropped, each bad entry that
// may have been meant as a photo is named once on standard error, and the
// hidden ones are not counted at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

size_t countOf(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Folders, BadEntriesAreNamedAndSkippedAndTheGoodPhotosCropped) {
    TempFolder folder;
    const std::string in = folder.file("in");
    mkdir(in.c_str(), 0755);
    mkdir(folder.file("out").c_str(), 0755);
    const char* good[] = {"a.png", "b.jpg", "d.png", "z.jpeg"};
    for (const char* name : good) {
        const std::string path = in + "/" + name;
        if (std::string(name).find(".png") != std::string::npos) {
            writePng(path, flat(64, 48, {200, 40, 40}));
        } else {
            writeJpeg(path, flat(64, 48, {200, 40, 40}), 95);
        }
    }
    // Entries that may have been meant as photos, and what each is named for.
    ASSERT_EQ(symlink("loop.jpg", (in + "/loop.jpg").c_str()), 0);
    ASSERT_EQ(symlink("ring-b.png", (in + "/ring-a.png").c_str()), 0);
    ASSERT_EQ(symlink("ring-a.png", (in + "/ring-b.png").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.png", (in + "/dangling.png").c_str()), 0);
    ASSERT_EQ(mkfifo((in + "/pipe.jpg").c_str(), 0644), 0);
    mkdir((in + "/sub").c_str(), 0755);
    writePng(in + "/sub/inner.png", flat(64, 48, {0, 0, 0}));
    const struct {
        const char* entry;
        const char* why;
    } named[] = {{"loop.jpg", "Too many levels of symbolic links"},
                 {"ring-a.png", "Too many levels of symbolic links"},
                 {"ring-b.png", "Too many levels of symbolic links"},
                 {"dangling.png", "a symbolic link to nothing"},
                 {"pipe.jpg", "not a regular file"},
                 {"sub", "a folder"}};
    // Hidden files and sidecars, none of them a readable photo.
    writeText(in + "/._a.png", "resource fork");
    writeText(in + "/.hidden.jpg", "not a photo");
    ASSERT_EQ(symlink(".hidden-loop.png", (in + "/.hidden-loop.png").c_str()), 0);

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const ToolRun run = runTool({"crop", "--in", "in", "--out", "out/{name}.png",
                                     "--out-size", "32x24", "--rect", "8,8,16,12:0,0,32,24",
                                     "--jobs", jobs, "--force"},
                                    folder.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("4 photos processed in "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(": 0 failures\n"), std::string::npos) << run.out;
        for (const char* name : good) {
            const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
            Picture out;
            ASSERT_TRUE(readPng(folder.file("out/" + stem + ".png"), &out)) << name;
            EXPECT_LE(maxDifference(out.at(16, 12), {200, 40, 40}), 6) << name;
        }
        for (const auto& n : named) {
            const std::string line = "vizcrop: warning: skipping 'in/" + std::string(n.entry) + "': ";
            EXPECT_EQ(countOf(run.err, line), 1u) << n.entry << " in: " << run.err;
            const size_t at = run.err.find(line);
            if (at == std::string::npos) continue;
            const std::string rest = run.err.substr(at, run.err.find('\n', at) - at);
            EXPECT_NE(rest.find(n.why), std::string::npos) << rest;
        }
        EXPECT_EQ(run.err.find("hidden"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("._a"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("inner"), std::string::npos) << run.err;
        // Nothing was written for a skipped entry.
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(folder.file("out"))) {
            written.push_back(entry.path().filename().string());
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, (std::vector<std::string>{"a.png", "b.png", "d.png", "z.png"}));
    }
}

// A folder whose every entry is bad holds no photo: a clear error, and the
// bad entries named on the way.
TEST(Folders, AFolderOfBadEntriesOnlyHoldsNoPhoto) {
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    ASSERT_EQ(symlink("loop.png", folder.file("in/loop.png").c_str()), 0);
    writeText(folder.file("in/._x.png"), "sidecar");
    const ToolRun run = runTool({"crop", "--in", "in", "--out", "{name}-out.png", "--out-size",
                                 "32x24", "--rect", "8,8,16,12:0,0,32,24"},
                                folder.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("skipping 'in/loop.png'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("holds no photo"), std::string::npos) << run.err;
}

}  // namespace
