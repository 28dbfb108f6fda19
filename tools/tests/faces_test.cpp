// --faces on a real photo of a person (scikit-image's astronaut picture,
// from Debian's python3-skimage, which scripts/test.sh installs), and on a
// stream made of it where the face moves: detection on every Nth frame, the
// faces kept in between, the same with any --jobs. Pictures without a face
// are in the bad-invocation table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

bool astronaut(Picture* picture) {
    struct stat info;
    return stat(kAstronaut, &info) == 0 && readPng(kAstronaut, picture);
}

#define SKIP_WITHOUT_FACES()                                                           \
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib"; \
    Picture photo;                                                                     \
    if (!astronaut(&photo))                                                            \
    GTEST_SKIP() << kAstronaut                                                         \
                 << " is missing: apt-get install python3-skimage (scripts/test.sh "   \
                    "does)"

struct Line {
    int frame;
    double x, y, width, height;
};

std::vector<Line> parseLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        Line line{};
        char c1, c2, c3, c4;
        std::istringstream fields(row);
        fields >> line.frame >> c1 >> line.x >> c2 >> line.y >> c3 >> line.width >> c4 >>
            line.height;
        EXPECT_TRUE(fields && c1 == ',' && c2 == ',' && c3 == ',' && c4 == ',')
            << "not frame,x,y,width,height: '" << row << "'";
        lines.push_back(line);
    }
    return lines;
}

TEST(Faces, FindsTheAstronautsFace) {
    SKIP_WITHOUT_FACES();
    TempFolder folder;
    writePng(folder.file("photo.png"), photo);
    const ToolRun run = runTool({"crop", "--in", "photo.png", "--faces", "--out", "faces.png",
                                 "--out-size", "640x480", "--print-rects"},
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Line> lines = parseLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << "one face expected, saw:\n" << run.out;
    const Line& face = lines[0];
    // Her face spans about x 180 to 265 and y 85 to 175 of the 512 x 512
    // picture.
    const double cx = face.x + face.width / 2, cy = face.y + face.height / 2;
    EXPECT_EQ(face.frame, 0);
    EXPECT_TRUE(cx > 190 && cx < 255 && cy > 100 && cy < 160)
        << "face centre (" << cx << "," << cy << ") is not on her face";
    EXPECT_TRUE(face.width > 60 && face.width < 160 && face.height > 60 && face.height < 160)
        << "face of " << face.width << "x" << face.height << " pixels";
    Picture out;
    ASSERT_TRUE(readPng(folder.file("faces.png"), &out));
    EXPECT_EQ(out.width, 640);
    EXPECT_GT(maxDifference(out.at(320, 240), {0, 0, 0}), 40) << "the output centre is background";
}

// A 640 x 360 stream (detection at full size) with a 256 x 256 cut of the
// photo around her face at the left (L) or the right (R), or none (_).
constexpr int kStreamWidth = 640, kStreamHeight = 360;
constexpr int kCutX = 100, kCutY = 20, kCut = 256;
constexpr int kLeftX = 40, kRightX = 344, kTopY = 52;

std::vector<uint8_t> movingFaceStream(const Picture& photo, const std::string& places) {
    std::vector<uint8_t> stream;
    for (char place : places) {
        Picture frame{kStreamWidth, kStreamHeight,
                      std::vector<uint8_t>(kStreamWidth * kStreamHeight * 3, 128)};
        const int left = place == 'L' ? kLeftX : kRightX;
        for (int y = 0; place != '_' && y < kCut; ++y) {
            for (int x = 0; x < kCut; ++x) {
                for (int c = 0; c < 3; ++c) {
                    frame.rgb[((kTopY + y) * kStreamWidth + left + x) * 3 + c] =
                        photo.rgb[((kCutY + y) * photo.width + kCutX + x) * 3 + c];
                }
            }
        }
        const std::vector<uint8_t> nv21 = toNv21(frame);
        stream.insert(stream.end(), nv21.begin(), nv21.end());
    }
    return stream;
}

struct DetectCase {
    int every;
    const char* used;  // where each frame's face rectangle is
};

TEST(Faces, DetectEveryNthFrameKeepsTheFacesBetween) {
    SKIP_WITHOUT_FACES();
    // Frame 1 has no face: a detection there keeps the faces before it.
    constexpr char kPlaces[] = "L_RLL";
    const DetectCase cases[] = {{1, "LLRLL"}, {2, "LLRRL"}, {3, "LLLLL"}};
    TempFolder folder;
    writeBytes(folder.file("in.yuv"), movingFaceStream(photo, kPlaces));
    for (const DetectCase& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE("--detect-every " + std::to_string(c.every) + " --jobs " + jobs);
            const ToolRun run =
                runTool({"crop", "--in", "in.yuv", "--in-size", "640x360", "--faces",
                         "--detect-every", std::to_string(c.every), "--print-rects", "--out",
                         "out.yuv", "--out-size", "320x240", "--jobs", jobs, "--force"},
                        folder.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::vector<Line> lines = parseLines(run.out);
            ASSERT_EQ(lines.size(), std::strlen(c.used)) << run.out;
            for (size_t i = 0; i < lines.size(); ++i) {
                const double faceLeft = lines[i].x - (c.used[i] == 'L' ? kLeftX : kRightX);
                EXPECT_EQ(lines[i].frame, static_cast<int>(i));
                EXPECT_TRUE(faceLeft > 50 && faceLeft < 110)
                    << "frame " << i << ": face at x " << lines[i].x << ", expected the face "
                    << (c.used[i] == 'L' ? "at the left" : "at the right");
            }
        }
    }
}

}  // namespace
