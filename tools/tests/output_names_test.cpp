// Every name a batch writes is settled before any photo is read: two outputs
// of one photo with one name, a face's file that another output would
// write, and a photo name that leads out of the output folder are usage
// errors (exit 2) with nothing decoded or written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

Picture flat(uint8_t level) {
    return Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, level)};
}

struct NamingCase {
    const char* name;
    std::vector<const char*> photos;  // in in/, each given with --in
    std::vector<std::string> args;    // after the inputs and the crop's size
    const char* said;
};

class BadNames : public testing::TestWithParam<NamingCase> {};

TEST_P(BadNames, RefusedBeforeAnyPhotoIsRead) {
    const NamingCase& c = GetParam();
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    mkdir(folder.file("o").c_str(), 0755);
    // The last photo cannot be decoded: a run that read it would report it.
    for (const char* photo : c.photos) writePng(folder.file(std::string("in/") + photo), flat(90));
    writeText(folder.file("in/zz-broken.png"), "not a picture");
    std::vector<std::string> args = {"crop"};
    for (const char* photo : c.photos) {
        args.insert(args.end(), {"--in", std::string("in/") + photo});
    }
    args.insert(args.end(), {"--in", "in/zz-broken.png", "--out-size", "32x24"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::find(args.begin(), args.end(), "--faces") == args.end()) {
        args.insert(args.end(), {"--rect", "0,0,32,24:0,0,32,24"});
    }
    const ToolRun run = runTool(args, folder.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("zz-broken"), std::string::npos) << "a photo was read:\n" << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in", "o"}));
    struct stat status {};
    EXPECT_NE(stat(folder.file("o/face.png").c_str(), &status), 0) << "written";
    EXPECT_NE(stat(folder.file("face.png").c_str(), &status), 0) << "written outside o/";
    for (const char* photo : c.photos) {
        const std::string stem = std::string(photo).substr(0, std::string(photo).rfind('.'));
        EXPECT_NE(stat(folder.file("o/" + stem + ".png").c_str(), &status), 0) << "written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadNames,
    testing::Values(
        // One photo's output and its preview under one name.
        NamingCase{"output_and_preview",
                   {"a.png", "b.png"},
                   {"--out", "o/{name}.png", "--preview", "o/{name}.png"},
                   "'o/a.png' is given for two outputs"},
        NamingCase{"one_file_by_two_spellings",
                   {"a.png"},
                   {"--out", "o/{name}.png", "--out", "o/./{name}.png"},
                   "'o/./a.png' is given for two outputs"},
        // Face 1 of photo a is o/a-1.png, the grid of photo a-1.
        NamingCase{"face_file_of_another_photo",
                   {"a.png", "a-1.png"},
                   {"--faces", "--out", "o/{name}.png", "--out", "o/{name}-{face}.png"},
                   "of 'in/a-1.png' would be written again for a face of 'in/a.png'"},
        // Face 1 of photo a would be o/a1.png, its own grid.
        NamingCase{"face_file_of_the_same_photo",
                   {"a.png"},
                   {"--faces", "--out", "o/{name}1.png", "--out", "o/{name}{face}.png"},
                   "would be written again for a face of 'in/a.png'"},
        // "...png" is named "..": o/../face.png is outside o/.
        NamingCase{"name_that_leaves_the_folder",
                   {"...png"},
                   {"--out", "o/{name}/face.png"},
                   "'o/{name}/face.png' with the photo name '..' leaves the folder"}),
    [](const testing::TestParamInfo<NamingCase>& each) { return std::string(each.param.name); });

}  // namespace
