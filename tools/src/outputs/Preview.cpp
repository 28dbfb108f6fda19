#include "outputs/Preview.h"

#include <libyuv/scale_rgb.h>

#include <algorithm>
#include <cmath>

#include "Draw.h"

namespace vizcrop_tool {
namespace {

constexpr int kMargin = 16;
constexpr Rgb kBackdrop{32, 32, 36};
constexpr Rgb kPalette[] = {
    {255, 64, 64},  {64, 220, 64}, {64, 128, 255}, {255, 220, 0},
    {255, 64, 255}, {0, 230, 230}, {255, 140, 0},  {255, 255, 255},
};

int thicknessFor(const RgbImage& image) {
    return std::max(2, std::min(image.width, image.height) / 240);
}

// The scale that fits `image` into width x height, never above 1.
double fitScale(const RgbImage& image, double width, double height) {
    return std::min({1.0, width / image.width, height / image.height});
}

RgbImage scaled(const RgbImage& image, double scale) {
    if (scale >= 1.0) return image;
    RgbImage small(std::max(1, static_cast<int>(std::lround(image.width * scale))),
                   std::max(1, static_cast<int>(std::lround(image.height * scale))));
    // libyuv's "RGB" scaler takes any 3-byte pixels; the box filter averages
    // every input pixel into the smaller picture.
    libyuv::RGBScale(image.pixels.data(), image.width * 3, image.width, image.height,
                     small.pixels.data(), small.width * 3, small.width, small.height,
                     libyuv::kFilterBox);
    return small;
}

ROIDATA scaledRect(const ROIDATA& rect, double sx, double sy) {
    return {static_cast<float>(rect.x * sx), static_cast<float>(rect.y * sy),
            static_cast<float>(rect.width * sx), static_cast<float>(rect.height * sy)};
}

// The outline of a source rectangle turned by `degrees` about its centre
// (as doTurnedFaceCrop turns it), `thickness` pixels wide inside its edges,
// each edge a band of two triangles; the corners are scaled by sx, sy.
void strokeTurnedRect(RgbImage* image, const ROIDATA& rect, float degrees, double sx, double sy,
                      int thickness, Rgb color) {
    const double radians = degrees * M_PI / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double cx = rect.x + rect.width / 2.0, cy = rect.y + rect.height / 2.0;
    // Along the rectangle's own axes: across (c, -s), down (s, c).
    const auto corner = [&](double u, double v, double inset) {
        const double a = u * (rect.width / 2.0 - inset), b = v * (rect.height / 2.0 - inset);
        return Point{(cx + a * c + b * s) * sx, (cy - a * s + b * c) * sy};
    };
    const double inset = thickness / std::min(sx, sy);
    const double us[] = {-1, 1, 1, -1}, vs[] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const Point outerA = corner(us[i], vs[i], 0), outerB = corner(us[j], vs[j], 0);
        const Point innerA = corner(us[i], vs[i], inset), innerB = corner(us[j], vs[j], inset);
        fillTriangle(image, outerA, outerB, innerB, color);
        fillTriangle(image, outerA, innerB, innerA, color);
    }
}

}  // namespace

RgbImage makePreview(const RgbImage& input, const RgbImage& output,
                     const std::vector<RectPair>& rects, Size most) {
    // The preview never exceeds `most`: the margins shrink first, down to
    // none, then the pictures; a pixel of each takes two across, and a
    // single pixel's width holds the input alone.
    const int margin = std::clamp(std::min((most.width - 2) / 3, (most.height - 1) / 2), 0, kMargin);
    const bool both = most.width >= 2;
    const double roomWidth = std::max(1, most.width - (both ? 3 : 2) * margin);
    const double roomHeight = std::max(1, most.height - 2 * margin);
    RgbImage right = both ? scaled(output, fitScale(output, std::floor(roomWidth / 2), roomHeight))
                          : RgbImage();
    RgbImage left = scaled(input, fitScale(input, std::max(1.0, roomWidth - right.width),
                                           roomHeight));
    const double inX = static_cast<double>(left.width) / input.width;
    const double inY = static_cast<double>(left.height) / input.height;
    const double outX = both ? static_cast<double>(right.width) / output.width : 0;
    const double outY = both ? static_cast<double>(right.height) / output.height : 0;
    const int inputLine = thicknessFor(left), outputLine = thicknessFor(right);
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rgb color = kPalette[i % (sizeof(kPalette) / sizeof(kPalette[0]))];
        if (rects[i].angle != 0) {
            strokeTurnedRect(&left, rects[i].source, rects[i].angle, inX, inY, inputLine, color);
        } else {
            strokeRect(&left, scaledRect(rects[i].source, inX, inY), inputLine, color);
        }
        if (both) strokeRect(&right, scaledRect(rects[i].destination, outX, outY), outputLine, color);
    }
    RgbImage preview(margin * (both ? 3 : 2) + left.width + right.width,
                     margin * 2 + std::max(left.height, right.height), kBackdrop);
    blit(&preview, left, margin, margin);
    if (both) blit(&preview, right, margin * 2 + left.width, margin);
    return preview;
}

}  // namespace vizcrop_tool
