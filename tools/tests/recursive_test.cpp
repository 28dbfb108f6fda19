// --recursive: subfolders walked (hidden ones not), links to folders left
// out unless --follow-links, each folder once; {dir} names the photo's
// folder under the input folder and the output folders are made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Picture flat(int width, int height) {
    return Picture{width, height, std::vector<uint8_t>(width * height * 3, 90)};
}

TEST(Recursive, SubfoldersAreWalkedIntoTheSameFolders) {
    TempFolder folder;
    for (const char* dir : {"in", "in/sub", "in/sub/deep", "in/.hidden", "other"}) {
        mkdir(folder.file(dir).c_str(), 0755);
    }
    for (const char* photo :
         {"in/a.png", "in/sub/b.png", "in/sub/deep/c.png", "in/.hidden/d.png", "other/e.png"}) {
        writePng(folder.file(photo), flat(64, 48));
    }
    ASSERT_EQ(symlink("../other", folder.file("in/linked").c_str()), 0);
    ASSERT_EQ(symlink("..", folder.file("in/sub/up").c_str()), 0);  // back to in/
    const struct {
        std::vector<std::string> flags;
        std::vector<std::string> written;
        const char* named;  // on standard error
    } cases[] = {
        {{}, {"a.png"}, "without --recursive"},
        {{"--recursive"}, {"a.png", "sub/b.png", "sub/deep/c.png"}, "--follow-links follows it"},
        {{"--recursive", "--follow-links"},
         {"a.png", "linked/e.png", "sub/b.png", "sub/deep/c.png"},
         "already walked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::filesystem::remove_all(folder.file("out"));
        std::vector<std::string> args = {"crop",       "--in",  "in",      "--out",
                                         "out/{dir}/{name}.png", "--out-size", "32x24",
                                         "--rect",     "0,0,64,48:0,0,32,24"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const ToolRun run = runTool(args, folder.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(filesUnder(folder.file("out")), c.written);
        // {dir} is a placeholder: no folder of that name is made for it.
        EXPECT_FALSE(std::filesystem::exists(folder.file("out/{dir}"))) << run.out;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    // Two photos of one name in two folders need {dir} (or {n}) apart.
    const ToolRun clash = runTool({"crop", "--in", "in", "--recursive", "--out", "flat/{name}.png",
                                   "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24"},
                                  folder.path());
    writePng(folder.file("in/sub/a.png"), flat(64, 48));
    const ToolRun twice = runTool({"crop", "--in", "in", "--recursive", "--out", "flat/{name}.png",
                                   "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24"},
                                  folder.path());
    EXPECT_EQ(clash.exitCode, 0) << clash.err;
    EXPECT_EQ(twice.exitCode, 2) << twice.err;
    EXPECT_NE(twice.err.find("would be written for both"), std::string::npos) << twice.err;
}

}  // namespace
