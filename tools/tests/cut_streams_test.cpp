// A stream that ends in the middle of a frame: every whole frame before the
// cut is cropped and written, the same bytes for any --jobs, and the cut is
// reported with exit code 5.
#include <gtest/gtest.h>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Builds ten whole frames and a partial tail in memory, then gives that stream to the tool as a
// file or on its standard input. Every row of the case table runs with four --jobs values in one
// folder. The output of the first run becomes the reference that the later ones must match byte
// for byte.
constexpr int kWidth = 64, kHeight = 48, kWholeFrames = 10;
// 3072 luma and 1536 chroma bytes make 4608, a number the expected messages spell out, so a new
// frame size means new messages too.
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr size_t kOutFrameBytes = 32 * 24 * 3 / 2;

// Frame `f` of a pattern that differs from frame to frame, as 4:2:0
// (planar and semi-planar have the same size).
std::vector<uint8_t> frame(int f) {
    std::vector<uint8_t> bytes(kFrameBytes);
    // The cast wraps at 256, so the ten frames start with 0, 41, 82 and so on up to 246, 31, 72,
    // 113: all different, which lets a repeated or swapped frame show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + f * 41);
    return bytes;
}

struct Case {
    const char* name;
    bool y4m;
    bool piped;    // through a pipe rather than from a file
    std::string tail;  // what follows the whole frames
    // Only has to occur somewhere in the error output. Frames count from 0 there, so "frame 10" is
    // the eleventh, cut one.
    const char* message;
};

const Case kCases[] = {
    {"y4m_in_a_frame", true, false, "FRAME\n" + std::string(kFrameBytes / 2, 'x'),
     "'in' ended in the middle of frame 10 (2304 of its 4608 bytes); the 10 whole frames "
     "before it were written"},
    {"y4m_in_a_frame_line", true, true, "FRA",
     "standard input ended in the middle of frame 10 (in its FRAME line); the 10 whole frames"},
    {"raw_on_a_pipe", false, true, std::string(1000, 'x'),
     "standard input ended in the middle of frame 10 (1000 of its 4608 bytes, a 64x48 frame)"},
};

TEST(CutStream, EveryWholeFrameIsWrittenForAnyJobs) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<uint8_t> stream;
        if (c.y4m) {
            const std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg\n";
            stream.assign(header.begin(), header.end());
        }
        for (int f = 0; f < kWholeFrames; ++f) {
            if (c.y4m) stream.insert(stream.end(), {'F', 'R', 'A', 'M', 'E', '\n'});
            const std::vector<uint8_t> bytes = frame(f);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        stream.insert(stream.end(), c.tail.begin(), c.tail.end());
        writeBytes(folder.file("in"), stream);

        std::vector<uint8_t> single;
        for (const char* jobs : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs);
            const std::string out = std::string("out-") + jobs + ".yuv";
            std::vector<std::string> args{"crop", "--in", c.piped ? "-" : "in", "--out", out,
                                          "--out-size", "32x24", "--rect",
                                          "4,4,56,40:0,0,32,24", "--jobs", jobs};
            // Raw bytes carry no header, so the frame size has to come from the command line.
            if (!c.y4m) args.insert(args.end(), {"--in-size", "64x48"});
            RunSetup setup;
            if (c.piped) setup.piped = stream;
            const ToolRun run = runTool(args, folder.path(), setup);
            EXPECT_EQ(run.exitCode, 5) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_NE(run.out.find("wrote " + out + " (10 frames"), std::string::npos) << run.out;
            const std::vector<uint8_t> bytes = readBytes(folder.file(out));
            // Stops the whole test on a mismatch, which keeps the indexing of both buffers below
            // in range.
            ASSERT_EQ(bytes.size(), kWholeFrames * kOutFrameBytes)
                << "holds " << bytes.size() / kOutFrameBytes << " whole frames, not 10";
            // Empty only on the first pass, so "1" must stay first in the list.
            if (single.empty()) {
                single = bytes;
                continue;
            }
            size_t firstDifference = 0;
            while (firstDifference < bytes.size() && bytes[firstDifference] == single[firstDifference])
                ++firstDifference;
            // Dividing the byte offset by 1152 names the frame: offset 2500 lies in frame 2.
            EXPECT_EQ(firstDifference, bytes.size())
                << "differs from --jobs 1 in frame " << firstDifference / kOutFrameBytes;
        }
    }
}

}  // namespace
