// An interrupted run leaves nothing of its own behind: the temporary files
// are removed and the run ends by the signal, so a shell sees 128 + its
// number; a file it was to replace keeps its old content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

bool hasTemporaryFile(const TempFolder& folder) {
    for (const std::string& name : folder.entries()) {
        if (name.find(".tmp") != std::string::npos) return true;
    }
    return false;
}

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, RemovesItsTemporaryFiles) {
    const int number = GetParam();
    TempFolder folder;
    // The input is a FIFO the test holds open after one frame, so the run
    // waits for the second with its outputs open.
    ASSERT_EQ(mkfifo(folder.file("in.fifo").c_str(), 0600), 0);
    writeText(folder.file("out.yuv"), "old");
    RunningTool tool({"crop", "--in", "in.fifo", "--in-size", "64x48", "--out", "out.yuv",
                      "--out", "out.y4m", "--preview", "preview.png", "--out-size", "32x24",
                      "--rect", "0,0,64,48:0,0,32,24", "--force"},
                     folder.path());
    const int feed = open(folder.file("in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
    ASSERT_EQ(write(feed, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // Waits (a long while at most, on a slow machine) for the temporary files.
    for (int i = 0; i < 3000 && !hasTemporaryFile(folder); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(hasTemporaryFile(folder)) << "the run never opened its outputs";
    tool.signal(number);
    const ToolRun run = tool.wait();
    close(feed);

    ASSERT_NE(run.exitCode, RunningTool::kStillRunning)
        << "the run was still waiting for input a minute after " << strsignal(number);
    EXPECT_EQ(run.exitCode, 128 + number) << "the run did not end by " << strsignal(number) << "\n"
                                          << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.fifo", "out.yuv"}))
        << "temporary files or new outputs were left behind";
    EXPECT_EQ(readText(folder.file("out.yuv")), "old") << "the file it was to replace changed";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

}  // namespace
