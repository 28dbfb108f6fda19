// Pictures of known coloured blocks cropped with known rectangles through the
// real tool: every output pixel clear of an edge has the colour of the block
// (or the background) that belongs there. In every input form, both source
// forms and on the direct output path.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// The input: 4 x 4 blocks of 32 x 24 pixels, each of its own colour.
constexpr int kBlockWidth = 32, kBlockHeight = 24, kBlocks = 4;
constexpr int kInputWidth = kBlockWidth * kBlocks, kInputHeight = kBlockHeight * kBlocks;

Color blockColor(int column, int row) { return {40 + 60 * column, 40 + 60 * row, 160}; }

Picture blocks() {
    Picture picture{kInputWidth, kInputHeight, {}};
    for (int y = 0; y < kInputHeight; ++y) {
        for (int x = 0; x < kInputWidth; ++x) {
            const Color c = blockColor(x / kBlockWidth, y / kBlockHeight);
            picture.rgb.insert(
                picture.rgb.end(),
                {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)});
        }
    }
    return picture;
}

struct Pair {
    float sx, sy, sw, sh, dx, dy, dw, dh;
};

// Output pixels this close to a destination edge or to the image of a block
// edge mix colours and are not checked.
constexpr double kMargin = 3;

double distanceToGrid(double value, double step) {
    const double within = std::fmod(value, step);
    return std::min(within, step - within);
}

// Checks the output against where each pair says every pixel comes from.
void expectCrop(const Picture& out, const std::vector<Pair>& pairs, Color background,
                int tolerance) {
    int checked = 0, wrong = 0;
    std::ostringstream report;
    for (int y = 0; y < out.height; y += 2) {
        for (int x = 0; x < out.width; x += 2) {
            const double px = x + 0.5, py = y + 0.5;
            bool nearEdge = false;
            const Pair* top = nullptr;
            for (const Pair& p : pairs) {
                const bool inX = px > p.dx && px < p.dx + p.dw;
                const bool inY = py > p.dy && py < p.dy + p.dh;
                const double toX = std::min(std::abs(px - p.dx), std::abs(px - p.dx - p.dw));
                const double toY = std::min(std::abs(py - p.dy), std::abs(py - p.dy - p.dh));
                if ((toX < kMargin && (inY || toY < kMargin)) ||
                    (toY < kMargin && (inX || toX < kMargin))) {
                    nearEdge = true;
                }
                if (inX && inY) top = &p;
            }
            if (nearEdge) continue;
            Color expected = background;
            if (top) {
                const double sx = top->sx + (px - top->dx) * top->sw / top->dw;
                const double sy = top->sy + (py - top->dy) * top->sh / top->dh;
                if (distanceToGrid(sx, kBlockWidth) * top->dw / top->sw < kMargin ||
                    distanceToGrid(sy, kBlockHeight) * top->dh / top->sh < kMargin) {
                    continue;
                }
                expected = blockColor(static_cast<int>(sx) / kBlockWidth,
                                      static_cast<int>(sy) / kBlockHeight);
            }
            ++checked;
            const Color seen = out.at(x, y);
            if (maxDifference(seen, expected) > tolerance && ++wrong <= 5) {
                report << " (" << x << "," << y << ") expected " << expected.r << "/" << expected.g
                       << "/" << expected.b << " saw " << seen.r << "/" << seen.g << "/" << seen.b;
            }
        }
    }
    EXPECT_GT(checked, out.width * out.height / 16) << "too few pixels were clear of edges";
    EXPECT_EQ(wrong, 0) << wrong << " of " << checked << " pixels wrong:" << report.str();
}

std::string rectArg(const Pair& p) {
    std::ostringstream text;
    text << p.sx << "," << p.sy << "," << p.sw << "," << p.sh << ":" << p.dx << "," << p.dy << ","
         << p.dw << "," << p.dh;
    return text.str();
}

// Two blocks of 2 x 2 cells, one scaled to two thirds in height, and a
// single block drawn last over the first.
const std::vector<Pair> kPairs = {
    {0, 0, 64, 48, 0, 0, 64, 32},
    {64, 48, 64, 48, 64, 32, 64, 32},
    {96, 72, 32, 24, 40, 8, 16, 16},
};
// 0xFFFF8000: orange; a mix-up of the channel order shows as blue.
const Color kBackground{255, 128, 0};

// kOddPng: the blocks less their last column and row (127 x 95), which the
// tool pads back to an even size by repeating them.
enum class Input { kPng, kOddPng, kJpeg, kRaw };

Picture withoutLastColumnAndRow(const Picture& picture) {
    Picture smaller{picture.width - 1, picture.height - 1, {}};
    for (int y = 0; y < smaller.height; ++y) {
        const auto row = picture.rgb.begin() + static_cast<size_t>(y) * picture.width * 3;
        smaller.rgb.insert(smaller.rgb.end(), row, row + smaller.width * 3);
    }
    return smaller;
}

struct Variant {
    const char* name;
    Input input;
    std::vector<std::string> flags;
    int tolerance;  // per RGB channel; the path goes through YUV 4:2:0 and back
    bool rectsFromFile = false;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class CropRoundTrip : public testing::TestWithParam<Variant> {};

TEST_P(CropRoundTrip, BlocksLandWhereTheRectanglesSay) {
    const Variant& variant = GetParam();
    TempFolder folder;
    std::vector<std::string> args{"crop",      "--out",        "out.png",
                                  "--preview", "preview.png",  "--out-size",
                                  "128x64",    "--background", "0xFFFF8000"};
    const Picture input = blocks();
    switch (variant.input) {
        case Input::kPng:
            writePng(folder.file("in.png"), input);
            args.insert(args.end(), {"--in", "in.png"});
            break;
        case Input::kOddPng:
            writePng(folder.file("in.png"), withoutLastColumnAndRow(input));
            args.insert(args.end(), {"--in", "in.png"});
            break;
        case Input::kJpeg:
            writeJpeg(folder.file("in.jpg"), input, 95);
            args.insert(args.end(), {"--in", "in.jpg"});
            break;
        case Input::kRaw:
            writeBytes(folder.file("in.nv21"), toNv21(input));
            args.insert(args.end(), {"--in", "in.nv21", "--in-size", "128x96"});
            break;
    }
    if (variant.rectsFromFile) {
        std::string text = "# source:destination\n\n";
        for (const Pair& p : kPairs) text += "  " + rectArg(p) + "\n";
        writeText(folder.file("rects.txt"), text);
        args.insert(args.end(), {"--rects", "rects.txt"});
    } else {
        for (const Pair& p : kPairs) args.insert(args.end(), {"--rect", rectArg(p)});
    }
    args.insert(args.end(), variant.flags.begin(), variant.flags.end());

    const ToolRun run = runTool(args, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1 frame processed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Color convert"), std::string::npos) << "library chatter on stdout";

    Picture out;
    ASSERT_TRUE(readPng(folder.file("out.png"), &out));
    ASSERT_EQ(out.width, 128);
    ASSERT_EQ(out.height, 64);
    expectCrop(out, kPairs, kBackground, variant.tolerance);

    Picture preview;
    ASSERT_TRUE(readPng(folder.file("preview.png"), &preview));
    EXPECT_GE(preview.width, kInputWidth + out.width);
    EXPECT_GE(preview.height, kInputHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CropRoundTrip,
    testing::Values(Variant{"png_bytes", Input::kPng, {}, 12},
                    Variant{"png_buffer", Input::kPng, {"--source", "buffer"}, 12},
                    Variant{"png_bytes_direct", Input::kPng, {"--direct"}, 12},
                    Variant{"png_buffer_direct", Input::kPng, {"--source=buffer", "--direct"}, 12},
                    Variant{"png_odd_size", Input::kOddPng, {}, 12},
                    Variant{"jpeg", Input::kJpeg, {}, 20}, Variant{"raw", Input::kRaw, {}, 12},
                    Variant{"rects_file", Input::kPng, {}, 12, true}),
    [](const testing::TestParamInfo<Variant>& param) { return std::string(param.param.name); });

// With source rectangles only, the tool lays the output out as a grid; two
// 64 x 48 blocks in a 128 x 64 output go side by side, stretched to fill
// their cells or kept 4:3 and centred.
TEST(CropGridLayout, FillsOrFitsTheCells) {
    struct Row {
        const char* name;
        bool keepAspect;
        std::vector<Pair> expected;
    };
    const Row rows[] = {
        {"stretched", false, {{0, 0, 64, 48, 0, 0, 64, 64}, {64, 48, 64, 48, 64, 0, 64, 64}}},
        {"keep_aspect", true, {{0, 0, 64, 48, 0, 8, 64, 48}, {64, 48, 64, 48, 64, 8, 64, 48}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        writePng(folder.file("in.png"), blocks());
        std::vector<std::string> args{"crop",      "--in",       "in.png",     "--out",
                                      "out.png",   "--out-size", "128x64",     "--background",
                                      "0xFF8000",  "--layout",   "grid",       "--rect",
                                      "0,0,64,48", "--rect",     "64,48,64,48"};
        if (row.keepAspect) args.push_back("--keep-aspect");
        const ToolRun run = runTool(args, folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Picture out;
        ASSERT_TRUE(readPng(folder.file("out.png"), &out));
        expectCrop(out, row.expected, kBackground, 12);
    }
}

}  // namespace
