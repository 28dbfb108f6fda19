// --preview-size is the most the preview may take, margins and all, down to
// a single pixel: the margins shrink first, then the pictures.
#include <gtest/gtest.h>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

TEST(PreviewSize, ThePreviewNeverExceedsItsSize) {
    TempFolder folder;
    Picture photo{320, 240, std::vector<uint8_t>(320 * 240 * 3, 90)};
    writePng(folder.file("in.png"), photo);
    const struct {
        const char* most;
        int width, height;  // the most the preview takes
    } cases[] = {{"1x1", 1, 1},         {"1x16384", 1, 16384}, {"16384x1", 16384, 1},
                 {"2x2", 2, 2},         {"5x3", 5, 3},         {"40x30", 40, 30},
                 {"60x40", 60, 40},     {"400x100", 400, 100}, {"1920x1080", 1920, 1080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--preview-size ") + c.most);
        const ToolRun run = runTool({"crop", "--in", "in.png", "--out", "out.png", "--out-size",
                                     "64x48", "--rect", "0,0,160,120:0,0,64,48", "--preview",
                                     "preview.png", "--preview-size", c.most, "--force"},
                                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Picture preview;
        ASSERT_TRUE(readPng(folder.file("preview.png"), &preview));
        EXPECT_GE(preview.width, 1);
        EXPECT_GE(preview.height, 1);
        EXPECT_LE(preview.width, c.width);
        EXPECT_LE(preview.height, c.height);
    }
}

}  // namespace
