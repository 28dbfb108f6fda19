// vizcrop between two ffmpeg processes, as it runs between a decoder and a
// player: a Y4M stream in on standard input, a Y4M stream out on standard
// output, no sizes given. Skipped where ffmpeg is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

TEST(Pipeline, FfmpegInAndOut) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed; apt-get install ffmpeg to run this test";
    }
    TempFolder folder;
    // Six frames of one colour each, handed to ffmpeg as raw RGB, which it
    // turns into a 4:2:0 Y4M stream; vizcrop crops each whole to half size
    // and the second ffmpeg writes raw RGB again, so the test reads the
    // pixels back.
    const Color expected[] = {{255, 0, 0},     {0, 160, 0}, {0, 0, 255},
                              {255, 255, 255}, {0, 0, 0},   {255, 255, 0}};
    std::vector<uint8_t> frames;
    for (const Color& c : expected) {
        for (int i = 0; i < 128 * 96; ++i) {
            frames.insert(frames.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                         static_cast<uint8_t>(c.b)});
        }
    }
    writeBytes(folder.file("in.rgb"), frames);
    const std::string sources = " -f rawvideo -pix_fmt rgb24 -s 128x96 -r 25 -i in.rgb";
    const std::string script =
        "set -o pipefail\n"
        "ffmpeg -nostdin -loglevel error" + sources + " -pix_fmt yuv420p -f yuv4mpegpipe - |\n  " +
        toolShellCommand() +
        " crop --in - --out - --out-format y4m --out-size 64x48 --rect 0,0,128,96:0,0,64,48"
        " 2>vizcrop.err |\n"
        "  ffmpeg -nostdin -loglevel error -f yuv4mpegpipe -i - -f rawvideo -pix_fmt rgb24 "
        "out.rgb\n";
    writeText(folder.file("pipeline.sh"), script);
    const int status = std::system(("cd '" + folder.path() + "' && bash pipeline.sh").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the pipeline failed; vizcrop said: " << readText(folder.file("vizcrop.err"));
    EXPECT_NE(readText(folder.file("vizcrop.err")).find("6 frames processed"), std::string::npos)
        << readText(folder.file("vizcrop.err"));

    const std::vector<uint8_t> rgb = readBytes(folder.file("out.rgb"));
    constexpr size_t kFrameBytes = 64 * 48 * 3;
    ASSERT_EQ(rgb.size(), 6 * kFrameBytes) << "ffmpeg did not get six 64x48 frames";
    for (int frame = 0; frame < 6; ++frame) {
        const uint8_t* p = &rgb[frame * kFrameBytes + (24 * 64 + 32) * 3];
        EXPECT_LE(maxDifference({p[0], p[1], p[2]}, expected[frame]), 12)
            << "frame " << frame << " centre is " << int(p[0]) << "/" << int(p[1]) << "/"
            << int(p[2]) << ", expected " << expected[frame].r << "/" << expected[frame].g << "/"
            << expected[frame].b;
    }
}

}  // namespace
