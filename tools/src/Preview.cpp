/*
 * Builds the preview on copies of both pictures, so outlines never touch the caller's images, then
 * sets the copies side by side on a dark backdrop.
 */
#include "Preview.h"

#include <algorithm>

#include "Draw.h"

namespace vizcrop_tool {
namespace {

constexpr int kMargin = 16;
constexpr Rgb kBackdrop{32, 32, 36};
constexpr Rgb kPalette[] = {
    {255, 64, 64},  {64, 220, 64}, {64, 128, 255}, {255, 220, 0},
    {255, 64, 255}, {0, 230, 230}, {255, 140, 0},  {255, 255, 255},
};

// One pixel for each 240 of the shorter side, at least 2: 1080 gives 4, and anything below 720
// gives 2.
int thicknessFor(const RgbImage& image) {
    return std::max(2, std::min(image.width, image.height) / 240);
}

}  // namespace

RgbImage makePreview(const RgbImage& input, const RgbImage& output,
                     const std::vector<RectPair>& rects) {
    RgbImage left = input;
    RgbImage right = output;
    const int inputLine = thicknessFor(input), outputLine = thicknessFor(output);
    for (size_t i = 0; i < rects.size(); ++i) {
        // Colours repeat after the palette's eight, so the ninth rectangle is red again.
        const Rgb color = kPalette[i % (sizeof(kPalette) / sizeof(kPalette[0]))];
        strokeRect(&left, rects[i].source, inputLine, color);
        strokeRect(&right, rects[i].destination, outputLine, color);
    }
    // Margins go left, between and right: widths 320 and 240 make 48 + 560 = 608.
    RgbImage preview(kMargin * 3 + left.width + right.width,
                     kMargin * 2 + std::max(left.height, right.height), kBackdrop);
    blit(&preview, left, kMargin, kMargin);
    blit(&preview, right, kMargin * 2 + left.width, kMargin);
    return preview;
}

}  // namespace vizcrop_tool
