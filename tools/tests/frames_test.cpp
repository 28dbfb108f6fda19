// A raw input of many frames: every frame is cropped, in order, into one
// output stream, in both source forms.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Runs one crop over a raw file of flat-coloured frames and checks that the output holds one
// cropped frame per input frame, in the same order. The test joins the frames into a single
// headerless stream, runs the tool once per source form, then samples one luma byte and one chroma
// pair from each output frame. The same colour table builds the input and gives the expected
// values, so its index is the frame number.
struct Yvu {
    int y, v, u;
};

// Flat frames of distinct colours, so a repeated, skipped or reordered frame
// shows in the output.
const Yvu kFrames[] = {{40, 128, 128}, {120, 90, 160}, {200, 140, 110}, {81, 110, 140}};
constexpr int kWidth = 64, kHeight = 48;
constexpr int kOutWidth = 32, kOutHeight = 24;

class RawFrames : public testing::TestWithParam<const char*> {};

TEST_P(RawFrames, EveryFrameIsCroppedInOrder) {
    TempFolder folder;
    std::vector<uint8_t> stream;
    for (const Yvu& c : kFrames) {
        stream.insert(stream.end(), kWidth * kHeight, static_cast<uint8_t>(c.y));
        // One V,U pair covers a 2x2 block: 768 pairs follow 3072 luma bytes, so each frame takes
        // 4608 bytes.
        for (int i = 0; i < kWidth * kHeight / 4; ++i) {
            stream.insert(stream.end(), {static_cast<uint8_t>(c.v), static_cast<uint8_t>(c.u)});
        }
    }
    writeBytes(folder.file("in.yuv"), stream);

    const ToolRun run =
        runTool({"crop", "--in", "in.yuv", "--in-size", "64x48", "--out", "out.yuv", "--out-size",
                 "32x24", "--rect", "8,8,48,32:0,0,32,24", "--source", GetParam()},
                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("4 frames processed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames/s"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "a progress bar went to a non-terminal";

    const std::vector<uint8_t> out = readBytes(folder.file("out.yuv"));
    constexpr size_t kFrameBytes = kOutWidth * kOutHeight * 3 / 2;
    // Must stop the test on a mismatch, because the loop below indexes the buffer by frame: 4
    // frames of 1152 bytes.
    ASSERT_EQ(out.size(), std::size(kFrames) * kFrameBytes);
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const uint8_t* frame = out.data() + i * kFrameBytes;
        const uint8_t* vu = frame + kOutWidth * kOutHeight;
        // 6 * 32 + 16 = 208; the offset has to be even, since V sits at even offsets and U right
        // after it.
        const size_t centre = (kOutHeight / 4) * kOutWidth + kOutWidth / 2;  // a V byte
        EXPECT_NEAR(frame[(kOutHeight / 2) * kOutWidth + kOutWidth / 2], kFrames[i].y, 4);
        EXPECT_NEAR(vu[centre], kFrames[i].v, 4);
        EXPECT_NEAR(vu[centre + 1], kFrames[i].u, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, RawFrames, testing::Values("bytes", "buffer"));

}  // namespace
