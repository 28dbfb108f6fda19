// --faces on a stream made from a real photo (scikit-image's astronaut, from
// Debian's python3-skimage): a slow zoom and pan towards her face, as a
// camera would show it. The faces the tool crops there must hold still: the
// grid keeps its count of cells, --largest keeps her face (the one the photo
// alone shows) in every frame that shows one, and a box moves between
// frames by no more than the face does, give or take a few pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr int kWidth = 960, kHeight = 720;
constexpr int kFrames = 24;
// How much further than her face a box edge may move from one frame to the
// next, of the face's width.
constexpr double kJitter = 0.05;

// The part of the photo frame `i` shows: from the whole width of its upper
// three quarters to a window about her face, at a constant pace.
struct Window {
    double x, y, width;  // height: width * 3 / 4
};
Window windowOf(int i) {
    const double t = static_cast<double>(i) / (kFrames - 1);
    return {0 + t * 90, 0 + t * 24, 512 - t * 192};
}

// Frame `i`: its window of the photo, bilinear, as NV21.
std::vector<uint8_t> frameOf(const Picture& photo, int i) {
    const Window w = windowOf(i);
    const double scale = w.width / kWidth;
    Picture frame{kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight * 3)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double sx = std::clamp(w.x + (x + 0.5) * scale - 0.5, 0.0, photo.width - 1.0);
            const double sy = std::clamp(w.y + (y + 0.5) * scale - 0.5, 0.0, photo.height - 1.0);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) { return photo.rgb[(py * photo.width + px) * 3 + c]; };
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                 (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                frame.rgb[(y * kWidth + x) * 3 + c] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    return toNv21(frame);
}

struct Box {
    double x, y, width, height;
    double cx() const { return x + width / 2; }
    double cy() const { return y + height / 2; }
};

// --print-rects lines by frame.
std::map<int, std::vector<Box>> boxesByFrame(const std::string& printed) {
    std::map<int, std::vector<Box>> frames;
    std::istringstream in(printed);
    std::string row;
    while (std::getline(in, row)) {
        int frame = 0;
        Box box{};
        if (std::sscanf(row.c_str(), "%d,%lf,%lf,%lf,%lf", &frame, &box.x, &box.y, &box.width,
                        &box.height) == 5) {
            frames[frame].push_back(box);
        }
    }
    return frames;
}

TEST(FaceTracks, FacesHoldStillOnAZoomOverARealPhoto) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    struct stat info;
    Picture photo;
    if (stat(kAstronaut, &info) != 0 || !readPng(kAstronaut, &photo)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    TempFolder folder;
    // Her face as the photo alone shows it: the one face there.
    writePng(folder.file("photo.png"), photo);
    const ToolRun still = runTool({"crop", "--in", "photo.png", "--faces", "--print-rects",
                                   "--out", "face.png", "--out-size", "320x240"},
                                  folder.path());
    ASSERT_EQ(still.exitCode, 0) << still.err;
    const std::map<int, std::vector<Box>> inPhoto = boxesByFrame(still.out);
    ASSERT_EQ(inPhoto.size(), 1u);
    ASSERT_EQ(inPhoto.at(0).size(), 1u) << still.out;
    const Box face = inPhoto.at(0)[0];

    std::vector<uint8_t> stream;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<uint8_t> frame = frameOf(photo, i);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    writeBytes(folder.file("zoom.yuv"), stream);

    for (const char* every : {"1", "5"}) {
        for (const bool largest : {false, true}) {
            SCOPED_TRACE(std::string("--detect-every ") + every + (largest ? " --largest" : ""));
            std::vector<std::string> args = {"crop", "--in", "zoom.yuv", "--in-size", "960x720",
                                             "--faces", "--detect-every", every, "--print-rects",
                                             "--out", "out.yuv", "--out-size", "320x240",
                                             "--force"};
            if (largest) args.push_back("--largest");
            const ToolRun run = runTool(args, folder.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::map<int, std::vector<Box>> frames = boxesByFrame(run.out);
            ASSERT_FALSE(frames.empty()) << "no frame shows a face";
            const size_t cells = frames.begin()->second.size();
            const Box* before = nullptr;
            Box truthBefore{};
            int previous = -1;
            for (const auto& [index, boxes] : frames) {
                SCOPED_TRACE("frame " + std::to_string(index));
                EXPECT_EQ(boxes.size(), cells) << "the grid changed its count of cells";
                if (previous >= 0) {
                    EXPECT_EQ(index, previous + 1) << "a frame between lost its faces";
                }
                // Her face in this frame's pixels, as the photo's crop of it.
                const Window w = windowOf(index);
                const double scale = kWidth / w.width;
                const Box truth{(face.x - w.x) * scale, (face.y - w.y) * scale,
                                face.width * scale, face.height * scale};
                if (largest) {
                    ASSERT_EQ(boxes.size(), 1u);
                    EXPECT_LT(std::hypot(boxes[0].cx() - truth.cx(), boxes[0].cy() - truth.cy()),
                              truth.width * 0.2)
                        << "the chosen face, at " << boxes[0].cx() << "," << boxes[0].cy()
                        << ", is not hers at " << truth.cx() << "," << truth.cy();
                }
                if (before && cells == 1) {
                    const Box& now = boxes[0];
                    const double edges[4][2] = {
                        {now.x - before->x, truth.x - truthBefore.x},
                        {now.y - before->y, truth.y - truthBefore.y},
                        {now.x + now.width - before->x - before->width,
                         truth.x + truth.width - truthBefore.x - truthBefore.width},
                        {now.y + now.height - before->y - before->height,
                         truth.y + truth.height - truthBefore.y - truthBefore.height}};
                    for (const auto& edge : edges) {
                        EXPECT_LE(std::abs(edge[0]), std::abs(edge[1]) + kJitter * truth.width)
                            << "a box edge moved " << edge[0] << " pixels where her face's moved "
                            << edge[1];
                    }
                }
                before = &boxes[0];
                truthBefore = truth;
                previous = index;
            }
        }
    }
}

// A face seen in one detection alone does not take over --largest: her face,
// small at the left of every frame, and a twice as large copy of it at the
// right of frame 2 only. Frame 2's largest box is the copy; its largest
// track is still the face at the left.
TEST(FaceTracks, LargestKeepsTheLargestTrackNotTheLargestBox) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    struct stat info;
    Picture photo;
    if (stat(kAstronaut, &info) != 0 || !readPng(kAstronaut, &photo)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    constexpr int kW = 1000, kH = 600, kCutX = 100, kCutY = 20, kCut = 256;
    constexpr int kFrameCount = 5, kBigFrame = 2;
    std::vector<uint8_t> stream;
    for (int i = 0; i < kFrameCount; ++i) {
        Picture frame{kW, kH, std::vector<uint8_t>(kW * kH * 3, 128)};
        auto paste = [&](int left, int top, int zoom) {
            for (int y = 0; y < kCut * zoom; ++y) {
                for (int x = 0; x < kCut * zoom; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        frame.rgb[((top + y) * kW + left + x) * 3 + c] =
                            photo.rgb[((kCutY + y / zoom) * photo.width + kCutX + x / zoom) * 3 + c];
                    }
                }
            }
        };
        paste(40, 172, 1);
        if (i == kBigFrame) paste(460, 44, 2);
        const std::vector<uint8_t> nv21 = toNv21(frame);
        stream.insert(stream.end(), nv21.begin(), nv21.end());
    }
    TempFolder folder;
    writeBytes(folder.file("in.yuv"), stream);
    const ToolRun run = runTool({"crop", "--in", "in.yuv", "--in-size", "1000x600", "--faces",
                                 "--largest", "--detect-every", "1", "--print-rects", "--out",
                                 "out.yuv", "--out-size", "320x240"},
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::map<int, std::vector<Box>> frames = boxesByFrame(run.out);
    ASSERT_EQ(frames.size(), size_t{kFrameCount}) << run.out;
    for (const auto& [index, boxes] : frames) {
        ASSERT_EQ(boxes.size(), 1u) << run.out;
        EXPECT_LT(boxes[0].cx(), 40 + kCut) << "frame " << index << " shows the copy at the right";
    }
}

}  // namespace
