// vizcrop demo in an empty folder: three readable pictures of the documented
// sizes, a cropped output that keeps the faces upright, and no silent
// overwrite on a second run.
#include <gtest/gtest.h>

#include <set>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

TEST(Demo, WritesInputOutputAndPreview) {
    TempFolder folder;
    const ToolRun run = runTool({"demo", "--out-dir", "pictures"}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"pictures/input.png", "pictures/output.png", "pictures/preview.png"}) {
        EXPECT_NE(run.out.find(name), std::string::npos) << "not reported: " << name << "\n"
                                                         << run.out;
    }
    EXPECT_NE(run.out.find("Pictures are in " + folder.file("pictures")), std::string::npos)
        << run.out;

    Picture input, output, preview;
    ASSERT_TRUE(readPng(folder.file("pictures/input.png"), &input));
    ASSERT_TRUE(readPng(folder.file("pictures/output.png"), &output));
    ASSERT_TRUE(readPng(folder.file("pictures/preview.png"), &preview));
    EXPECT_EQ(input.width, 960);
    EXPECT_EQ(input.height, 540);
    EXPECT_EQ(output.width, 640);
    EXPECT_EQ(output.height, 480);
    EXPECT_GE(preview.width, input.width + output.width);
    EXPECT_GE(preview.height, input.height);

    // The first face fills the first grid cell; its yellow orientation tab
    // must be at the output's top-left, not mirrored or flipped away.
    const Color tab{255, 200, 0};
    auto hasTab = [&](int x0, int y0) {
        for (int y = y0; y < y0 + 40; ++y) {
            for (int x = x0; x < x0 + 40; ++x) {
                if (maxDifference(output.at(x, y), tab) <= 16) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasTab(0, 0)) << "no orientation tab at the top-left of the output";
    EXPECT_FALSE(hasTab(0, 200)) << "a tab where the first face's chin should be";

    std::set<int> colors;
    for (size_t i = 0; i + 2 < output.rgb.size(); i += 3 * 7) {
        colors.insert(output.rgb[i] << 16 | output.rgb[i + 1] << 8 | output.rgb[i + 2]);
    }
    EXPECT_GT(colors.size(), 500u) << "the output looks empty";
}

TEST(Demo, KeepsEarlierPicturesUnlessForced) {
    TempFolder folder;
    ASSERT_EQ(runTool({"demo", "--out-dir", "d"}, folder.path()).exitCode, 0);
    writeText(folder.file("d/output.png"), "mine");

    const ToolRun again = runTool({"demo", "--out-dir", "d"}, folder.path());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already exists; add --force"), std::string::npos) << again.err;
    EXPECT_EQ(readText(folder.file("d/output.png")), "mine");

    const ToolRun forced = runTool({"demo", "--out-dir", "d", "--force"}, folder.path());
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    Picture output;
    EXPECT_TRUE(readPng(folder.file("d/output.png"), &output));
}

}  // namespace
