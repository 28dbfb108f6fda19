// Colour ranges: a full-range stream (ffmpeg's yuvj420p, Y4M
// XCOLORRANGE=FULL; raw frames with --range full) is cropped as ffmpeg's
// own conversion to limited range would hand it over. The tool's output for
// the full-range stream is compared with its output for ffmpeg's limited
// copy of it (`-vf scale=out_range=tv`), cropped the same way: the crop is
// the same on both sides, so any difference is the range conversion's.
// Skipped where ffmpeg is not installed.
#include <gtest/gtest.h>
#include <libyuv.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr int kFrames = 2;
// One level either way: ffmpeg's tables and the tool's may round a level
// that falls on a half differently.
constexpr int kTolerance = 1;

bool shell(const std::string& folder, const std::string& command) {
    const int status = std::system(("cd '" + folder + "' && " + command).c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string headerOf(const std::vector<uint8_t>& y4m) {
    const auto end = std::find(y4m.begin(), y4m.end(), '\n');
    return std::string(y4m.begin(), end);
}

// The frames of a Y4M stream, planar as stored: 160x120 ones by default,
// the cropped output's 80x60 with kOutBytes.
constexpr size_t kOutBytes = 80 * 60 * 3 / 2;
std::vector<std::vector<uint8_t>> y4mFrames(const std::vector<uint8_t>& y4m,
                                            size_t frameBytes = kFrameBytes) {
    std::vector<std::vector<uint8_t>> frames;
    auto at = std::find(y4m.begin(), y4m.end(), '\n');
    while (at != y4m.end()) {
        at = std::find(at + 1, y4m.end(), '\n');  // the FRAME line
        if (at == y4m.end() || static_cast<size_t>(y4m.end() - at - 1) < frameBytes) break;
        frames.emplace_back(at + 1, at + 1 + frameBytes);
        at += frameBytes;
    }
    return frames;
}

std::vector<uint8_t> toRawNv21(const std::vector<std::vector<uint8_t>>& planar) {
    std::vector<uint8_t> raw;
    for (const std::vector<uint8_t>& frame : planar) {
        std::vector<uint8_t> nv21(kFrameBytes);
        const uint8_t* y = frame.data();
        const uint8_t* u = y + kWidth * kHeight;
        const uint8_t* v = u + kWidth * kHeight / 4;
        libyuv::I420ToNV21(y, kWidth, u, kWidth / 2, v, kWidth / 2, nv21.data(), kWidth,
                           nv21.data() + kWidth * kHeight, kWidth, kWidth, kHeight);
        raw.insert(raw.end(), nv21.begin(), nv21.end());
    }
    return raw;
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        most = std::max(most, std::abs(a[i] - b[i]));
    }
    return most;
}

class ColourRanges : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "ffmpeg is not installed; apt-get install ffmpeg to run this test";
        }
        ASSERT_TRUE(shell(folder.path(),
                          "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25"
                          " -frames:v 2 -pix_fmt yuvj420p -f yuv4mpegpipe full.y4m && "
                          "ffmpeg -nostdin -loglevel error -i full.y4m -vf scale=out_range=tv "
                          "-pix_fmt yuv420p -f yuv4mpegpipe limited.y4m"));
        full = readBytes(folder.file("full.y4m"));
        limited = readBytes(folder.file("limited.y4m"));
        ASSERT_NE(headerOf(full).find("XCOLORRANGE=FULL"), std::string::npos) << headerOf(full);
        ASSERT_EQ(y4mFrames(full).size(), size_t{kFrames});
        ASSERT_EQ(y4mFrames(limited).size(), size_t{kFrames});
        // The full-range frames use levels a limited stream has not: else
        // this test could not tell the ranges apart.
        ASSERT_GT(largestDifference(y4mFrames(full)[0], y4mFrames(limited)[0]), 8);
    }

    ToolRun crop(const std::vector<std::string>& input, const std::string& out) {
        std::vector<std::string> args = {"crop"};
        args.insert(args.end(), input.begin(), input.end());
        for (const char* word : {"--rect", "20,10,120,90:0,0,80,60", "--out-size", "80x60",
                                 "--force", "--out"}) {
            args.push_back(word);
        }
        args.push_back(out);
        return runTool(args, folder.path());
    }

    TempFolder folder;
    std::vector<uint8_t> full, limited;
};

TEST_F(ColourRanges, FullRangeY4mIsCroppedAsFfmpegsLimitedCopy) {
    const ToolRun fromFull = crop({"--in", "full.y4m"}, "full-out.y4m");
    ASSERT_EQ(fromFull.exitCode, 0) << fromFull.err;
    const ToolRun fromLimited = crop({"--in", "limited.y4m"}, "limited-out.y4m");
    ASSERT_EQ(fromLimited.exitCode, 0) << fromLimited.err;
    const std::vector<uint8_t> a = readBytes(folder.file("full-out.y4m"));
    const std::vector<uint8_t> b = readBytes(folder.file("limited-out.y4m"));
    // The output says what its frames are, whatever the input said.
    EXPECT_NE(headerOf(a).find(" XCOLORRANGE=LIMITED"), std::string::npos) << headerOf(a);
    EXPECT_EQ(headerOf(a).find("FULL"), std::string::npos) << headerOf(a);
    EXPECT_NE(headerOf(b).find(" XCOLORRANGE=LIMITED"), std::string::npos) << headerOf(b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_LE(largestDifference(a, b), kTolerance);
}

TEST_F(ColourRanges, RawFramesTakeTheRangeFlag) {
    writeBytes(folder.file("full.nv21"), toRawNv21(y4mFrames(full)));
    writeBytes(folder.file("limited.nv21"), toRawNv21(y4mFrames(limited)));
    const ToolRun fromFull =
        crop({"--in", "full.nv21", "--in-size", "160x120", "--range", "full"}, "full-out.y4m");
    ASSERT_EQ(fromFull.exitCode, 0) << fromFull.err;
    // Limited is the default: unsaid, the output header says nothing either.
    const ToolRun fromLimited =
        crop({"--in", "limited.nv21", "--in-size", "160x120"}, "limited-out.y4m");
    ASSERT_EQ(fromLimited.exitCode, 0) << fromLimited.err;
    const ToolRun saidLimited = crop(
        {"--in", "limited.nv21", "--in-size", "160x120", "--range", "limited"}, "said-out.y4m");
    ASSERT_EQ(saidLimited.exitCode, 0) << saidLimited.err;

    const std::vector<uint8_t> a = readBytes(folder.file("full-out.y4m"));
    const std::vector<uint8_t> b = readBytes(folder.file("limited-out.y4m"));
    const std::vector<uint8_t> c = readBytes(folder.file("said-out.y4m"));
    EXPECT_NE(headerOf(a).find(" XCOLORRANGE=LIMITED"), std::string::npos) << headerOf(a);
    EXPECT_EQ(headerOf(b).find("XCOLORRANGE"), std::string::npos) << headerOf(b);
    EXPECT_NE(headerOf(c).find(" XCOLORRANGE=LIMITED"), std::string::npos) << headerOf(c);
    const std::vector<std::vector<uint8_t>> fa = y4mFrames(a, kOutBytes),
                                           fb = y4mFrames(b, kOutBytes),
                                           fc = y4mFrames(c, kOutBytes);
    ASSERT_EQ(fa.size(), size_t{kFrames});
    ASSERT_EQ(fb.size(), size_t{kFrames});
    ASSERT_EQ(fc.size(), size_t{kFrames});
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_LE(largestDifference(fa[i], fb[i]), kTolerance) << "frame " << i;
        EXPECT_EQ(fc[i], fb[i]) << "frame " << i << ": --range limited changed the levels";
    }
}

TEST_F(ColourRanges, MisusedRangesAreRefused) {
    struct Case {
        std::vector<std::string> input;
        int exitCode;
        const char* message;
    };
    std::vector<uint8_t> odd = full;
    const std::string tag = "XCOLORRANGE=FULL";
    const auto at = std::search(odd.begin(), odd.end(), tag.begin(), tag.end());
    odd.erase(at + 12, at + 16);
    const std::string studio = "STUDIO";
    odd.insert(at + 12, studio.begin(), studio.end());
    writeBytes(folder.file("studio.y4m"), odd);
    const Case cases[] = {
        {{"--in", "full.y4m", "--range", "full"}, 2, "--range gives the levels of raw input"},
        {{"--in", "x.nv21", "--in-size", "160x120", "--range", "tv"}, 2,
         "--range tv: give full or limited"},
        {{"--in", "studio.y4m"}, 1, "says XCOLORRANGE=STUDIO; vizcrop reads FULL and LIMITED"},
    };
    for (const Case& c : cases) {
        const ToolRun run = crop(c.input, "out.y4m");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
