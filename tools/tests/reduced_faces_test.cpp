// A --faces batch searches a big JPEG on a decode a few eighths of its size
// and crops from the decode its rectangles choose, yet everything it prints
// and reports is in the whole photo's pixels: her face is found where it is
// in the photo, and the boxes printed, given back with --rects, crop the same
// bytes whether the crop reused the search's decode or needed another.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// The most a level of the same crop differs between a JPEG decoded whole and
// decoded in part (the texture's coordinates round differently).
constexpr int kPartRounding = 3;

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr char kModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
// Her face's box as a search on the whole decode found it (1996, 545, 505 x
// 505 of the photo below), in her 512 x 512 picture: its centre and side.
constexpr double kFaceX = 227, kFaceY = 127, kFaceSide = 92;
// Her picture enlarged this much into a 4000 x 3000 photo, at this place.
constexpr double kZoom = 5.5;
constexpr int kLeft = 1000, kTop = 100;

bool exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// Her picture enlarged bilinearly (as a camera would have taken it, not in
// blocks) on a grey 4000 x 3000 photo.
Picture bigPhoto(const Picture& photo) {
    Picture big{4000, 3000, std::vector<uint8_t>(size_t{4000} * 3000 * 3, 128)};
    const int side = static_cast<int>(photo.width * kZoom);
    for (int y = 0; y < side; ++y) {
        const double fy = std::min(photo.height - 1.0, std::max(0.0, (y + 0.5) / kZoom - 0.5));
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, photo.height - 1);
        for (int x = 0; x < side; ++x) {
            const double fx = std::min(photo.width - 1.0, std::max(0.0, (x + 0.5) / kZoom - 0.5));
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, photo.width - 1);
            uint8_t* to = &big.rgb[((size_t{4000} * (kTop + y)) + kLeft + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return photo.rgb[(static_cast<size_t>(py) * photo.width + px) * 3 + c];
                };
                const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * (fx - x0);
                const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * (fx - x0);
                to[c] = static_cast<uint8_t>(std::lround(top + (bottom - top) * (fy - y0)));
            }
        }
    }
    return big;
}

struct Box {
    double x, y, width, height;
};

// The boxes of a --print-rects section ("0,x,y,width,height[,angle]").
std::vector<Box> printedBoxes(const std::string& text) {
    std::vector<Box> boxes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Box box{};
        if (std::sscanf(line.c_str(), "0,%lf,%lf,%lf,%lf", &box.x, &box.y, &box.width,
                        &box.height) == 4) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

class ReducedFaces : public testing::Test {
protected:
    void SetUp() override {
        if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
        Picture photo;
        if (!exists(kAstronaut) || !readPng(kAstronaut, &photo)) {
            GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
        }
        mkdir(m_folder.file("in").c_str(), 0755);
        writeJpeg(m_folder.file("in/big.jpg"), bigPhoto(photo), 90);
    }

    TempFolder m_folder;
};

// With no margin and a square output, the crop printed is dlib's box: on
// the 3/8 decode (1500 x 1125, its search copy 1707 x 1280) it lies where
// the whole decode put it, within 2 % of her face's side (505 pixels). The
// report's box and landmarks are in the same pixels.
TEST_F(ReducedFaces, FaceIsFoundAndReportedInWholePhotoPixels) {
    const bool align = exists(kModel);
    std::vector<std::string> args = {"crop",   "--in",      "in",         "--faces",
                                     "--out",  "o/{name}.png", "--out-size", "64x64",
                                     "--face-margin", "0", "--print-rects", "--report",
                                     "report.jsonl", "--force"};
    const ToolRun run = runTool(args, m_folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Box> boxes = printedBoxes(run.out);
    ASSERT_EQ(boxes.size(), 1u) << run.out;
    const double side = kFaceSide * kZoom, near = side * 0.02;
    EXPECT_NEAR(boxes[0].x + boxes[0].width / 2, kLeft + kFaceX * kZoom, near) << run.out;
    EXPECT_NEAR(boxes[0].y + boxes[0].height / 2, kTop + kFaceY * kZoom, near) << run.out;
    EXPECT_NEAR(boxes[0].width, side, 2 * near) << run.out;
    const std::string report = readText(m_folder.file("report.jsonl"));
    EXPECT_NE(report.find("\"width\":4000,\"height\":3000,"), std::string::npos) << report;
    double x = 0, y = 0, width = 0, height = 0;
    const size_t box = report.find("\"box\":");
    ASSERT_NE(box, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + box, "\"box\":[%lf,%lf,%lf,%lf]", &x, &y, &width, &height),
              4)
        << report;
    // dlib's own box, which the crop squares about its centre.
    EXPECT_NEAR(x + width / 2, boxes[0].x + boxes[0].width / 2, 1) << report;
    EXPECT_NEAR(y + height / 2, boxes[0].y + boxes[0].height / 2, 1) << report;
    EXPECT_NEAR(width, side, 2 * near) << report;
    if (!align) {
        std::printf("%s is missing: the landmarks are left unchecked\n", kModel);
        return;
    }
    args.push_back("--align");
    const ToolRun aligned = runTool(args, m_folder.path());
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
    // Her 68 landmarks, brows to chin, lie on and about her face's box.
    const std::string landmarks = readText(m_folder.file("report.jsonl"));
    const size_t first = landmarks.find("\"landmarks\":[[");
    ASSERT_NE(first, std::string::npos) << landmarks;
    std::istringstream points(landmarks.substr(first + 14));
    int count = 0;
    double px = 0, py = 0;
    char comma, close, next;
    while (points >> px >> comma >> py >> close) {
        ++count;
        EXPECT_TRUE(px > x - side / 4 && px < x + width + side / 4 && py > y - side / 4 &&
                    py < y + height + side / 2)
            << "landmark " << count << " (" << px << "," << py << ") is off her face";
        if (!(points >> next) || next != ',' || !(points >> next) || next != '[') break;
    }
    EXPECT_EQ(count, 68) << landmarks;
}

// --min-face is in the whole photo's pixels on a reduced decode too: her
// face of about 92 pixels, as she is on a 4000 x 3000 photo, is found with
// --min-face 120 on the 5/8 decode, searched at 2667 x 2000 as the whole
// decode was (her face 61 pixels there); taken in the decode's pixels, the
// copy would be 1667 x 1250 and her face 38 pixels, too small to be found.
TEST(ReducedDecode, MinFaceCountsWholePhotoPixels) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    Picture photo;
    if (!exists(kAstronaut) || !readPng(kAstronaut, &photo)) {
        GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    }
    Picture big{4000, 3000, std::vector<uint8_t>(size_t{4000} * 3000 * 3, 128)};
    for (int y = 0; y < photo.height; ++y) {
        std::copy_n(&photo.rgb[static_cast<size_t>(y) * photo.width * 3], photo.width * 3,
                    &big.rgb[(size_t{4000} * (1500 + y) + 2000) * 3]);
    }
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    writeJpeg(folder.file("in/big.jpg"), big, 90);
    const ToolRun run = runTool({"crop", "--in", "in", "--faces", "--min-face", "120", "--out",
                                 "o/{name}.png", "--out-size", "64x64", "--print-rects"},
                                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    bool hers = false;
    for (const Box& box : printedBoxes(run.out)) {
        hers = hers || (std::abs(box.x + box.width / 2 - (2000 + kFaceX)) < 25 &&
                        std::abs(box.y + box.height / 2 - (1500 + kFaceY)) < 25);
    }
    EXPECT_TRUE(hers) << "her face at (" << 2000 + kFaceX << "," << 1500 + kFaceY
                      << ") was missed:\n" << run.out;
}

// The boxes printed, given back with --rects, crop the same bytes: when the
// crop reuses the search's 3/8 decode (300 x 300 from her face of about
// 1065 with the margin), when it shrinks far enough for 1/8 (64 x 64), and
// when it shrinks too little for any reduced decode (800 x 800: the whole
// picture, as sharp as a fixed crop of those rectangles).
TEST_F(ReducedFaces, PrintedBoxesCropTheSameBytesFromEveryDecode) {
    struct Case {
        const char* size;
        bool align;
    };
    const Case cases[] = {{"300x300", false}, {"64x64", false}, {"800x800", false},
                          {"300x300", true},  {"800x800", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + (c.align ? " aligned" : ""));
        if (c.align && !exists(kModel)) continue;
        std::vector<std::string> faces = {"crop", "--in", "in", "--out", "f/{name}.png",
                                          "--out-size", c.size, "--faces", "--print-rects",
                                          "--force"};
        if (c.align) faces.push_back("--align");
        const ToolRun found = runTool(faces, m_folder.path());
        ASSERT_EQ(found.exitCode, 0) << found.err;
        ASSERT_EQ(printedBoxes(found.out).size(), 1u) << found.out;
        writeText(m_folder.file("rects.txt"), found.out);
        const ToolRun fixed = runTool({"crop", "--in", "in", "--out", "r/{name}.png", "--out-size",
                                       c.size, "--rects", "rects.txt", "--layout", "grid",
                                       "--force"},
                                      m_folder.path());
        ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
        const std::vector<uint8_t> written = readBytes(m_folder.file("f/big.png"));
        EXPECT_FALSE(written.empty());
        if (c.align) {
            // Turned sources: both crops are drawn from the same decode.
            EXPECT_TRUE(readBytes(m_folder.file("r/big.png")) == written)
                << "the faces' crop differs from the fixed crop of its printed boxes";
            continue;
        }
        // Upright ones: the fixed crop decodes only the part it cuts, whose
        // smaller texture a driver may round a level or three differently
        // (llvmpipe does not: the bytes are the same there).
        Picture cut, again;
        ASSERT_TRUE(readPng(m_folder.file("f/big.png"), &cut));
        ASSERT_TRUE(readPng(m_folder.file("r/big.png"), &again));
        ASSERT_EQ(cut.rgb.size(), again.rgb.size());
        int most = 0;
        for (size_t i = 0; i < cut.rgb.size(); ++i) {
            most = std::max(most, std::abs(cut.rgb[i] - again.rgb[i]));
        }
        EXPECT_LE(most, kPartRounding) << "the faces' crop differs from the fixed crop of its printed boxes";
    }
}

}  // namespace

// In a batch, a fixed crop whose source reaches past a JPEG's edge (as
// aligned faces do) shows the background from that edge on, whether the JPEG
// is decoded reduced (800 x 600 is exactly 2/8 of itself at 200 x 150) or
// whole (801 x 601 is not: libjpeg's rounded-up sides would move the edge).
// The source, turned half a degree so the background shows rather than
// repeated edge pixels, reaches 100 and 200 pixels past the right and the
// bottom edge, a quarter and a half of its 400: the background fills the
// output from x 48 and y 32 of 64 on; the turn moves those edges by half a
// pixel, and a pixel either side may blend the two.
TEST(ReducedDecode, ASourcePastTheEdgeShowsTheBackgroundFromTheEdge) {
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    writeJpeg(folder.file("in/exact.jpg"), flat(800, 600, {220, 30, 30}), 95);
    writeJpeg(folder.file("in/rounded.jpg"), flat(801, 601, {220, 30, 30}), 95);
    const ToolRun run =
        runTool({"crop", "--in", "in", "--out", "o/{name}.png", "--out-size", "64x64", "--rect",
                 "500,400,400,400@0.5:0,0,64,64", "--background", "0xFF1EDC1E"},
                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"exact", "rounded"}) {
        SCOPED_TRACE(name);
        Picture out;
        ASSERT_TRUE(readPng(folder.file("o/" + std::string(name) + ".png"), &out));
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                if ((x >= 46 && x <= 49) || (y >= 30 && y <= 33)) continue;
                const Color expected = x > 48 || y > 32 ? Color{30, 220, 30} : Color{220, 30, 30};
                ASSERT_LE(maxDifference(out.at(x, y), expected), 24) << "pixel " << x << "," << y;
            }
        }
    }
}
