// No output is ever written over a file the run reads: each filled template,
// the preview and the list of photos without a face are held against every
// input by identity (a link or a hard link to it is the same file) and by
// path, before anything is read, and refused with or without --force.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

Picture flat(uint8_t level) {
    return Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, level)};
}

// Every entry under `folder`: a file's bytes, a link's target, a folder's
// name alone.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            const std::vector<uint8_t> bytes = readBytes(entry.path().string());
            entries[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

// The photos of a folder, one linked to a photo outside it, a photo of its
// own and a hard link to one of the folder's.
void prepare(const TempFolder& folder) {
    mkdir(folder.file("in").c_str(), 0755);
    mkdir(folder.file("outside").c_str(), 0755);
    mkdir(folder.file("o").c_str(), 0755);
    writePng(folder.file("in/1.png"), flat(10));
    writePng(folder.file("in/10.png"), flat(100));
    writePng(folder.file("in/2.png"), flat(20));
    writeJpeg(folder.file("outside/x.jpg"), flat(150), 90);
    ASSERT_EQ(symlink("../outside/x.jpg", folder.file("in/link.jpg").c_str()), 0);
    writeJpeg(folder.file("self.jpg"), flat(200), 90);
    ASSERT_EQ(link(folder.file("in/1.png").c_str(), folder.file("hard.png").c_str()), 0);
}

struct ProtectCase {
    const char* name;
    std::vector<std::string> args;  // after the crop's own size and rectangle
    std::vector<const char*> said;  // on standard error, each
};

class InputsProtected : public testing::TestWithParam<ProtectCase> {};

TEST_P(InputsProtected, RefusedBeforeAnythingAndLeftAsTheyWere) {
    const ProtectCase& c = GetParam();
    TempFolder folder;
    prepare(folder);
    const std::map<std::string, std::string> before = snapshot(folder.path());
    std::vector<std::string> args = {"crop", "--out-size", "32x24"};
    const bool faces = std::find(c.args.begin(), c.args.end(), "--faces") != c.args.end();
    if (!faces) args.insert(args.end(), {"--rect", "0,0,32,24:0,0,32,24"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(args, folder.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    for (const char* said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("--force to"), std::string::npos)
        << "advises --force for an input:\n" << run.err;
    EXPECT_TRUE(snapshot(folder.path()) == before) << "a file was changed, made or removed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputsProtected,
    testing::Values(
        // Every photo of the folder over itself; the link's name is an input
        // (its target outside the folder is the photo).
        ProtectCase{"folder_over_itself",
                    {"--in", "in", "--out", "in/{name}.jpg", "--force"},
                    {"'in/link.jpg' is the input 'in/link.jpg'", "--force or not"}},
        // The target of a linked photo, by another name.
        ProtectCase{"link_target",
                    {"--in", "in/link.jpg", "--out", "outside/x.jpg", "--force"},
                    {"'outside/x.jpg' is the input 'in/link.jpg'"}},
        ProtectCase{"self", {"--in", "self.jpg", "--out", "self.jpg", "--force"},
                    {"'self.jpg' is the input 'self.jpg'"}},
        ProtectCase{"self_without_force", {"--in", "self.jpg", "--out", "./self.jpg"},
                    {"'./self.jpg' is the input 'self.jpg'"}},
        ProtectCase{"hard_link", {"--in", "in/1.png", "--out", "hard.png", "--force"},
                    {"'hard.png' is the input 'in/1.png'"}},
        ProtectCase{"preview",
                    {"--in", "in/2.png", "--out", "o/a.png", "--preview", "o/../in/2.png",
                     "--force"},
                    {"'o/../in/2.png' is the input 'in/2.png'"}},
        // Photo 1 (2.png) would write in/10.png before photo 2 reads it.
        ProtectCase{"input_read_later",
                    {"--in", "in/2.png", "--in", "in/10.png", "--out", "in/{n}0.png", "--force",
                     "--jobs", "1"},
                    {"'in/10.png' is the input 'in/10.png'"}},
        // In name order 1, 10, 2: photo 2 (10.png) would write in/2.png.
        ProtectCase{"numbered_over_the_folder",
                    {"--in", "in/1.png", "--in", "in/10.png", "--in", "in/2.png", "--out",
                     "in/{n}.png", "--force"},
                    {"is the input 'in/"}},
        ProtectCase{"no_face_list",
                    {"--in", "in", "--faces", "--out", "o/{name}.png", "--no-face-list",
                     "in/2.png", "--force"},
                    {"'in/2.png' is the input 'in/2.png'"}},
        // Face 2 of any photo would be in/2.png.
        ProtectCase{"face_template",
                    {"--in", "in/1.png", "--faces", "--out", "in/{face}.png", "--force"},
                    {"'in/{face}.png' names a face of 'in/1.png' as the input"}}),
    [](const testing::TestParamInfo<ProtectCase>& each) { return std::string(each.param.name); });

}  // namespace
