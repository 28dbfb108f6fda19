// Rectangles given frame by frame in a --rects file: a frame with lines of
// its own uses them, any other keeps the previous frame's, and frames before
// the first set show the background. --print-rects reports the rectangles
// each frame used, and its lines read back as a --rects file.
#include <gtest/gtest.h>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr int kWidth = 64, kHeight = 48, kOutWidth = 32, kOutHeight = 24;
constexpr size_t kOutFrameBytes = kOutWidth * kOutHeight * 3 / 2;
// Flat grey frames of distinct brightness, so the centre of each output
// frame tells which input frame it came from, or that it is the background
// (black: luma 16).
const int kLuma[] = {40, 80, 120, 160, 200};
constexpr int kBackgroundLuma = 16;

std::vector<uint8_t> flatStream() {
    std::vector<uint8_t> stream;
    for (int luma : kLuma) {
        stream.insert(stream.end(), kWidth * kHeight, static_cast<uint8_t>(luma));
        stream.insert(stream.end(), kWidth * kHeight / 2, 128);
    }
    return stream;
}

struct Case {
    const char* name;
    std::vector<std::string> flags;  // besides --rects rects.txt
    const char* file;
    const char* printed;  // --print-rects, expected whole
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Every set's first rectangle covers the whole output, so a frame with
// rectangles shows its own luma at the centre.
const Case kCases[] = {
    {"numbered_lines_replace_the_set",
     {},
     "# the old form: from frame 0 on\n"
     "8,8,16,16:0,0,32,24\n"
     "2,0,0,64,48:0,0,32,24  # a comment after a rectangle\n"
     "2, 4,4,8,8:0,0,8,8\n"
     "4,1,2,3,4:0,0,32,24\n",
     "0,8,8,16,16\n1,8,8,16,16\n"
     "2,0,0,64,48\n2,4,4,8,8\n3,0,0,64,48\n3,4,4,8,8\n"
     "4,1,2,3,4\n"},
    {"frames_before_the_first_set_are_background",
     {},
     "3,8,8,16,16:0,0,32,24\n",
     "3,8,8,16,16\n4,8,8,16,16\n"},
    {"command_line_rects_start_at_frame_0",
     {"--rect", "0,0,32,32:0,0,32,24"},
     // The file comes first on the command line, so its frame-0 line does.
     "1,8,8,16,16:0,0,32,24\n0,2,2,4,4:0,0,4,4\n",
     "0,2,2,4,4\n0,0,0,32,32\n1,8,8,16,16\n2,8,8,16,16\n3,8,8,16,16\n4,8,8,16,16\n"},
    {"lines_in_any_order_grid_layout",
     {"--layout", "grid"},
     "4,10,10,20,20\n1,0,0,64,48\n",
     "1,0,0,64,48\n2,0,0,64,48\n3,0,0,64,48\n4,10,10,20,20\n"},
};

class FrameRects : public testing::TestWithParam<Case> {};

TEST_P(FrameRects, EachFrameUsesItsOwnOrThePreviousSet) {
    const Case& c = GetParam();
    TempFolder folder;
    writeBytes(folder.file("in.yuv"), flatStream());
    writeText(folder.file("rects.txt"), c.file);
    std::vector<std::string> args{"crop",  "--in",    "in.yuv",    "--in-size",
                                  "64x48", "--out",   "out.yuv",   "--out-size",
                                  "32x24", "--rects", "rects.txt", "--print-rects"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = runTool(args, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.printed) << "standard output should hold the rectangles and nothing else";
    EXPECT_NE(run.err.find("5 frames processed"), std::string::npos)
        << "the tool's own lines go to standard error:\n"
        << run.err;

    const std::vector<uint8_t> out = readBytes(folder.file("out.yuv"));
    ASSERT_EQ(out.size(), std::size(kLuma) * kOutFrameBytes);
    for (size_t i = 0; i < std::size(kLuma); ++i) {
        const bool hasRects =
            std::string("\n" + std::string(c.printed)).find("\n" + std::to_string(i) + ",") !=
            std::string::npos;
        const int expected = hasRects ? kLuma[i] : kBackgroundLuma;
        const int seen = out[i * kOutFrameBytes + (kOutHeight / 2) * kOutWidth + kOutWidth / 2];
        EXPECT_NEAR(seen, expected, 3) << "frame " << i << ": centre luma " << seen << ", expected "
                                       << expected << (hasRects ? "" : " (the background)");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameRects, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// With the frames on standard output the rectangles go to standard error.
TEST(FrameRects, PrintedOnStandardErrorWhenFramesTakeStandardOutput) {
    TempFolder folder;
    writeBytes(folder.file("in.yuv"), flatStream());
    writeText(folder.file("rects.txt"), "8,8,16,16:0,0,32,24\n3,1,2,3,4:0,0,32,24\n");
    const ToolRun run = runTool({"crop", "--in", "in.yuv", "--in-size", "64x48", "--out", "-",
                                 "--out-size", "32x24", "--rects", "rects.txt", "--print-rects"},
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.size(), std::size(kLuma) * kOutFrameBytes)
        << "standard output should hold the frames alone";
    EXPECT_NE(run.err.find("0,8,8,16,16\n1,8,8,16,16\n2,8,8,16,16\n3,1,2,3,4\n4,1,2,3,4\n"),
              std::string::npos)
        << run.err;
}

// What --print-rects printed, given back as --rects with --layout grid,
// gives the same output stream.
TEST(FrameRects, PrintedLinesReadBackAsARectsFile) {
    TempFolder folder;
    writeBytes(folder.file("in.yuv"), flatStream());
    writeText(folder.file("rects.txt"), "0,0,0,32,24\n0,32,24,32,24\n2,8,8,40,30\n");
    const std::vector<std::string> common{"crop",  "--in",         "in.yuv", "--in-size",
                                          "64x48", "--out-size",   "32x24",  "--layout",
                                          "grid",  "--print-rects"};
    std::vector<std::string> first = common, second = common;
    first.insert(first.end(), {"--rects", "rects.txt", "--out", "first.yuv"});
    const ToolRun printed = runTool(first, folder.path());
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    writeText(folder.file("printed.txt"), printed.out);
    second.insert(second.end(), {"--rects", "printed.txt", "--out", "second.yuv"});
    const ToolRun again = runTool(second, folder.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, printed.out);
    EXPECT_TRUE(readBytes(folder.file("first.yuv")) == readBytes(folder.file("second.yuv")))
        << "the stream cropped with the printed rectangles differs";
}

}  // namespace
