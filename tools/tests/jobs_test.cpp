// Cropping with several workers gives the same output, byte for byte, and
// the same --print-rects lines as one worker, for a stream whose frames and
// rectangles all differ and that is longer than the pipeline's queues.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Crops one patterned stream with several worker counts and compares each run with the
// single-worker run of the same source form. The stream and the rectangle file are computed from
// the frame number alone, so every run reads identical input. The first run of each source form
// supplies the reference bytes and printed text, which the later runs must match exactly.
constexpr int kWidth = 96, kHeight = 64, kFrames = 23;

std::vector<uint8_t> patternStream() {
    std::vector<uint8_t> stream;
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < kHeight; ++y) {
            // The cast wraps modulo 256. As 17 is odd, the 23 frames all start from different
            // values, so swapped frames cannot compare equal.
            for (int x = 0; x < kWidth; ++x)
                stream.push_back(static_cast<uint8_t>(x * 3 + y * 5 + f * 17));
        }
        for (int i = 0; i < kWidth * kHeight / 2; ++i)
            stream.push_back(static_cast<uint8_t>(i * 7 + f * 29));
    }
    return stream;
}

std::string rectsFile() {
    std::string text;
    // Frames 0, 3, ... 21 get two lines each. The second source rectangle widens with the frame:
    // at 21 it is 41 wide from x 50, ending at 91, inside the 96-pixel input.
    for (int f = 0; f < kFrames; f += 3) {
        text += std::to_string(f) + "," + std::to_string(f) + ",2,40,30:0,0,48,40\n";
        text += std::to_string(f) + ",50,10," + std::to_string(20 + f) + ",40:30,20,18,20\n";
    }
    return text;
}

TEST(Jobs, ManyWorkersWriteWhatOneWrites) {
    TempFolder folder;
    writeBytes(folder.file("in.yuv"), patternStream());
    writeText(folder.file("rects.txt"), rectsFile());
    for (const char* source : {"bytes", "buffer"}) {
        std::vector<uint8_t> single;
        std::string singleRects;
        // "1" has to stay first, because the first run becomes the reference.
        for (const char* jobs : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(std::string("--source ") + source + " --jobs " + jobs);
            const std::string out = std::string("out-") + source + "-" + jobs + ".yuv";
            const ToolRun run = runTool({"crop", "--in", "in.yuv", "--in-size", "96x64", "--out",
                                         out, "--out-size", "48x40", "--rects", "rects.txt",
                                         "--print-rects", "--source", source, "--jobs", jobs},
                                        folder.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::vector<uint8_t> bytes = readBytes(folder.file(out));
            // 23 frames of 2880 bytes make 66240. Stopping here on a mismatch keeps the reference
            // non-empty after the first run and keeps the byte comparison below within both
            // buffers.
            ASSERT_EQ(bytes.size(), kFrames * 48u * 40u * 3u / 2u);
            if (single.empty()) {
                single = bytes;
                singleRects = run.out;
                continue;
            }
            EXPECT_EQ(run.out, singleRects);
            // Finds the offset of the first mismatch so that a failure can name its frame: offset
            // 6000 / 2880 gives frame 2. With equal buffers the scan ends at the size.
            size_t firstDifference = 0;
            while (firstDifference < bytes.size() &&
                   bytes[firstDifference] == single[firstDifference])
                ++firstDifference;
            EXPECT_EQ(firstDifference, bytes.size())
                << "differs from --jobs 1 in frame " << firstDifference / (48 * 40 * 3 / 2);
        }
    }
}

// The worker processes a stream's crop started, as the kernel lists them.
std::vector<int> childrenOf(int pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<int> children;
    for (int child; list >> child;) children.push_back(child);
    return children;
}

// A worker that dies mid-stream (killed, or crashed in the GPU driver) ends
// the crop with an error that says so; the run neither hangs nor reports
// success, and puts no output in place.
TEST(Jobs, AWorkerThatDiesEndsTheCropWithAnError) {
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.file("in.fifo").c_str(), 0600), 0);
    RunningTool tool({"crop", "--in", "in.fifo", "--in-size", "64x48", "--out", "out.yuv",
                      "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24", "--jobs", "2"},
                     folder.path());
    const int feed = open(folder.file("in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
    ASSERT_EQ(write(feed, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    std::vector<int> workers;
    for (int i = 0; i < 3000 && workers.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        workers = childrenOf(tool.pid());
    }
    ASSERT_EQ(workers.size(), 2u) << "the run did not start two worker processes";
    kill(workers[0], SIGKILL);
    // The frames after it: one of them, at least, is sent to the dead worker
    // or the run sees it end.
    for (int f = 0; f < 8; ++f) {
        if (write(feed, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
    }
    close(feed);
    const ToolRun run = tool.wait();
    ASSERT_NE(run.exitCode, RunningTool::kStillRunning) << "the run hung after a worker died";
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("worker process"), std::string::npos) << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.fifo"})) << "an output was left";
}

}  // namespace
