// --faces on a real photo of a person (scikit-image's astronaut picture,
// from Debian's python3-skimage, which scripts/test.sh installs), and on a
// stream made of it where the face moves: detection on every Nth frame, the
// faces kept in between, the same with any --jobs. Pictures without a face
// are in the bad-invocation table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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

// dlib's own box for her face spans about x 164 to 252 and y 83 to 171 of
// the 512 x 512 picture: each margin grows it on every side, then to the
// 4:3 shape of the output, and a box past the picture's edge is moved back
// inside, or shrunk about its centre keeping its shape when larger.
struct MarginCase {
    const char* margin;  // nullptr: the default
    double height;       // expected, within 8 pixels (0: the whole picture's width)
};

TEST(Faces, MarginsKeepTheFaceUndistortedAndInsideThePhoto) {
    SKIP_WITHOUT_FACES();
    const MarginCase cases[] = {{"0", 88}, {nullptr, 88 * 2.2}, {"1.5", 88 * 4}, {"4", 0}};
    TempFolder folder;
    writePng(folder.file("photo.png"), photo);
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(std::string("--face-margin ") + (c.margin ? c.margin : "(default)"));
        std::vector<std::string> args = {"crop", "--in", "photo.png", "--faces", "--out",
                                         "faces.png", "--out-size", "640x480", "--print-rects",
                                         "--force"};
        if (c.margin) args.insert(args.end(), {"--face-margin", c.margin});
        const ToolRun run = runTool(args, folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        const std::vector<Line> lines = parseLines(run.out);
        ASSERT_EQ(lines.size(), 1u) << "one face expected, saw:\n" << run.out;
        const Line& face = lines[0];
        EXPECT_EQ(face.frame, 0);
        EXPECT_NEAR(face.width / face.height, 640.0 / 480.0, 0.01)
            << "the box " << face.width << "x" << face.height << " is not of the output's shape";
        EXPECT_TRUE(face.x >= 0 && face.y >= 0 && face.x + face.width <= 512.01 &&
                    face.y + face.height <= 512.01)
            << "box " << face.x << "," << face.y << "," << face.width << "," << face.height
            << " reaches outside the 512x512 photo";
        const double expected = c.height > 0 ? c.height : 512 * 480.0 / 640.0;
        EXPECT_NEAR(face.height, expected, 8);
        // Her face stays in the box.
        EXPECT_TRUE(face.x <= 170 && face.x + face.width >= 245 && face.y <= 90 &&
                    face.y + face.height >= 165)
            << "box " << face.x << "," << face.y << "," << face.width << "," << face.height
            << " cuts her face";
        if (!c.margin) {
            Picture out;
            ASSERT_TRUE(readPng(folder.file("faces.png"), &out));
            EXPECT_EQ(out.width, 640);
            EXPECT_GT(maxDifference(out.at(320, 240), {0, 0, 0}), 40)
                << "the output centre is background";
            // The printed boxes are a rectangles file that crops the same
            // pixels again.
            writeText(folder.file("rects.txt"), run.out);
            const ToolRun again = runTool({"crop", "--in", "photo.png", "--rects", "rects.txt",
                                           "--layout", "grid", "--out", "again.png",
                                           "--out-size", "640x480"},
                                          folder.path());
            ASSERT_EQ(again.exitCode, 0) << again.err;
            EXPECT_EQ(readBytes(folder.file("again.png")), readBytes(folder.file("faces.png")))
                << "the printed rectangles crop other pixels than the faces did";
        }
    }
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
    // Where each frame's face rectangles are, one word a frame: L, R, or LR
    // for both (L's cell first).
    std::vector<std::string> used;
};

TEST(Faces, DetectEveryNthFrameTracksTheFaces) {
    SKIP_WITHOUT_FACES();
    // The face moves from the left to the right and stays. The first
    // detection's face appears at once; the one at the right appears at its
    // second detection in a row, and the one at the left ends at its third
    // miss in a row, held in place until then.
    constexpr char kPlaces[] = "LLRRRRR";
    const DetectCase cases[] = {
        {1, {"L", "L", "L", "LR", "R", "R", "R"}},
        {2, {"L", "L", "L", "L", "LR", "LR", "R"}},
        {3, {"L", "L", "L", "L", "L", "L", "LR"}},
    };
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
            size_t at = 0;
            for (size_t frame = 0; frame < c.used.size(); ++frame) {
                for (char place : c.used[frame]) {
                    ASSERT_LT(at, lines.size()) << run.out;
                    const Line& line = lines[at++];
                    // Her face's centre lies about 108 pixels into the cut.
                    const double centre =
                        line.x + line.width / 2 - (place == 'L' ? kLeftX : kRightX);
                    EXPECT_EQ(line.frame, static_cast<int>(frame)) << run.out;
                    EXPECT_TRUE(centre > 70 && centre < 150)
                        << "frame " << frame << ": face centred at x " << line.x + line.width / 2
                        << ", expected the face " << (place == 'L' ? "at the left" : "at the right");
                }
            }
            EXPECT_EQ(at, lines.size()) << run.out;
        }
    }
}

// `photo` pasted into a grey picture of width x height at (x, y), enlarged
// `zoom` times (nearest pixel).
void paste(Picture* canvas, const Picture& photo, int x, int y, int zoom) {
    for (int py = 0; py < photo.height * zoom; ++py) {
        for (int px = 0; px < photo.width * zoom; ++px) {
            const uint8_t* from = &photo.rgb[((py / zoom) * photo.width + px / zoom) * 3];
            std::copy(from, from + 3, &canvas->rgb[((y + py) * canvas->width + x + px) * 3]);
        }
    }
}

Picture greyPicture(int width, int height) {
    return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 128)};
}

// Two of her: at twice the size on the left (a face of about 176 pixels),
// as she is on the right (about 88).
Picture twoFaces(const Picture& photo) {
    Picture canvas = greyPicture(1536, 1024);
    paste(&canvas, photo, 0, 0, 2);
    paste(&canvas, photo, 1024, 256, 1);
    return canvas;
}

TEST(Faces, OneFilePerFaceAndTheLargestAlone) {
    SKIP_WITHOUT_FACES();
    TempFolder folder;
    writePng(folder.file("two.png"), twoFaces(photo));
    const ToolRun all = runTool({"crop", "--in", "two.png", "--faces", "--out", "grid.png",
                                 "--out", "face{face}.png", "--out-size", "320x240",
                                 "--print-rects"},
                                folder.path());
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::vector<Line> lines = parseLines(all.out.substr(all.out.find('\n') + 1));
    ASSERT_EQ(lines.size(), 2u) << all.out;
    EXPECT_GT(lines[0].width, lines[1].width * 1.5) << "the larger face comes first, at the left";
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"face1.png", "face2.png", "grid.png", "two.png"}));

    const ToolRun largest = runTool({"crop", "--in", "two.png", "--faces", "--largest", "--out",
                                     "big{face}.png", "--out-size", "320x240", "--print-rects"},
                                    folder.path());
    ASSERT_EQ(largest.exitCode, 0) << largest.err;
    const std::vector<Line> one = parseLines(largest.out.substr(largest.out.find('\n') + 1));
    ASSERT_EQ(one.size(), 1u) << largest.out;
    // Its box has the shape of the whole output now, not of a grid cell (and
    // is moved down from the top edge), about the same centre across.
    EXPECT_NEAR(one[0].x + one[0].width / 2, lines[0].x + lines[0].width / 2, 8)
        << "--largest kept the smaller face";
    // Alone in the output, each face file is that face's crop: the largest
    // one's file is the first face's.
    EXPECT_EQ(readBytes(folder.file("big1.png")), readBytes(folder.file("face1.png")));
    struct stat info;
    EXPECT_NE(stat(folder.file("big2.png").c_str(), &info), 0);
}

// In a 4000 x 3000 photo she is small: searched on a copy of 2048 pixels a
// side her face is some 45 pixels and missed; --min-face 80 searches at the
// scale that finds it.
TEST(Faces, MinFaceFindsSmallFacesInABigPhoto) {
    SKIP_WITHOUT_FACES();
    TempFolder folder;
    Picture big = greyPicture(4000, 3000);
    paste(&big, photo, 2000, 1500, 1);
    writeJpeg(folder.file("big.jpg"), big, 90);
    const std::vector<std::string> args = {"crop", "--in", "big.jpg", "--faces", "--out",
                                           "face.png", "--out-size", "320x240", "--print-rects"};
    EXPECT_EQ(runTool(args, folder.path()).exitCode, 4) << "found without --min-face";
    std::vector<std::string> small = args;
    small.insert(small.end(), {"--min-face", "80"});
    const ToolRun run = runTool(small, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Line> lines = parseLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    const double cx = lines[0].x + lines[0].width / 2, cy = lines[0].y + lines[0].height / 2;
    EXPECT_TRUE(cx > 2190 && cx < 2255 && cy > 1600 && cy < 1660)
        << "face centre (" << cx << "," << cy << ") is not on her face";
}

// A batch with --faces: a photo with a face is written, one without is
// named (on standard error and in the --no-face-list file) and one that
// cannot be read fails alone; the exit code says the worst.
TEST(Faces, BatchReportsPhotosWithoutFaceAndFailures) {
    SKIP_WITHOUT_FACES();
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    writePng(folder.file("in/face.png"), photo);
    writePng(folder.file("in/flat.png"), greyPicture(256, 256));
    writeText(folder.file("in/broken.jpg"), "not a picture");
    mkdir(folder.file("out").c_str(), 0755);
    const std::vector<std::string> args = {"crop",        "--in",         "in",        "--faces",
                                           "--out",       "out/{name}.jpg", "--out-size", "320x240",
                                           "--no-face-list", "none.txt",  "--force"};
    const ToolRun run = runTool(args, folder.path());
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("vizcrop: no face in in/flat.png\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("vizcrop: error: in/broken.jpg: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("3 photos processed in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": 1 face, 1 photo without a face, 1 failure\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(readText(folder.file("none.txt")), "in/flat.png\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in", "none.txt", "out"}));
    TempFolder written;
    EXPECT_EQ(runTool({"crop", "--in", folder.file("out/face.jpg"), "--rect", "0,0,2,2:0,0,2,2",
                       "--out", "copy.png", "--out-size", "2x2"},
                      written.path())
                  .exitCode,
              0)
        << "out/face.jpg was not written whole";

    // Without the broken photo only the photo without a face is left to say.
    std::remove(folder.file("in/broken.jpg").c_str());
    EXPECT_EQ(runTool(args, folder.path()).exitCode, 6);
    std::remove(folder.file("in/face.png").c_str());
    EXPECT_EQ(runTool(args, folder.path()).exitCode, 4);
}

}  // namespace
