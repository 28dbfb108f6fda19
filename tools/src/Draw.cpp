/*
 * Draws by writing pixels straight into an RgbImage, clipping each shape to it first. Rectangles
 * fill whole pixels, and a frame is four such fills; ellipses and triangles share fillShape, which
 * counts the sample points inside the shape and has blend mix the colour in by that count. Nothing
 * is kept between calls, so a later shape covers an earlier one.
 */
#include "Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vizcrop_tool {
namespace {

constexpr int kSamples = 4;  // per axis

// Takes a coverage of 0 to 16 samples. With 4 of them, a channel of 200 drawn over 100 becomes
// (200 * 4 + 100 * 12) / 16 = 125; with 16 the old value drops out.
void blend(RgbImage* image, int x, int y, Rgb color, int coverage) {
    constexpr int kFull = kSamples * kSamples;
    uint8_t* p = image->at(x, y);
    p[0] = static_cast<uint8_t>((color.r * coverage + p[0] * (kFull - coverage)) / kFull);
    p[1] = static_cast<uint8_t>((color.g * coverage + p[1] * (kFull - coverage)) / kFull);
    p[2] = static_cast<uint8_t>((color.b * coverage + p[2] * (kFull - coverage)) / kFull);
}

// Fills the pixels of the box [x0, x1) x [y0, y1) by the share of their
// sample points for which inside(x, y) holds.
template <typename Inside>
void fillShape(RgbImage* image, double x0, double y0, double x1, double y1, Rgb color,
               Inside inside) {
    // Rounding outwards keeps the pixels the shape only partly touches, and clamping to the image
    // here means the loops need no bounds check.
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int right = std::min(image->width, static_cast<int>(std::ceil(x1)));
    const int bottom = std::min(image->height, static_cast<int>(std::ceil(y1)));
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            int coverage = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // The samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis;
                    // a hit adds 1.
                    coverage += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                }
            }
            if (coverage) blend(image, x, y, color, coverage);
        }
    }
}

// Positive on one side of the line from a to b, negative on the other and zero on it.
double cross(Point a, Point b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

}  // namespace

void fillRect(RgbImage* image, int x, int y, int width, int height, Rgb color) {
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(image->width, x + width);
    const int bottom = std::min(image->height, y + height);
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) image->set(column, row, color);
    }
}

void strokeRect(RgbImage* image, const ROIDATA& rect, int thickness, Rgb color) {
    const int x = static_cast<int>(std::lround(rect.x));
    const int y = static_cast<int>(std::lround(rect.y));
    const int w = static_cast<int>(std::lround(rect.width));
    const int h = static_cast<int>(std::lround(rect.height));
    // Half a side, rounded up, is the most a bar needs: for a 5 x 5 rectangle and a thickness of
    // 10, t is 3, so the bars cover it without spilling outside.
    const int t = std::min({thickness, (w + 1) / 2, (h + 1) / 2});
    fillRect(image, x, y, w, t, color);
    fillRect(image, x, y + h - t, w, t, color);
    fillRect(image, x, y, t, h, color);
    fillRect(image, x + w - t, y, t, h, color);
}

void fillEllipse(RgbImage* image, double cx, double cy, double rx, double ry, Rgb color) {
    // An empty ellipse draws nothing; the test also keeps the divisions below from dividing by
    // zero.
    if (rx <= 0 || ry <= 0) return;
    fillShape(image, cx - rx, cy - ry, cx + rx, cy + ry, color, [&](double x, double y) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    });
}

void fillTriangle(RgbImage* image, Point a, Point b, Point c, Rgb color) {
    const double x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const double y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    fillShape(image, x0, y0, x1, y1, color, [&](double x, double y) {
        const double d0 = cross(a, b, x, y), d1 = cross(b, c, x, y), d2 = cross(c, a, x, y);
        // Both signs are accepted, so the corners may come in either turning order.
        return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
    });
}

void blit(RgbImage* target, const RgbImage& source, int x, int y) {
    // A negative x skips source columns: at x = -3 the copy starts from column 3 and lands in
    // target column 0.
    const int left = std::max(0, -x);
    const int right = std::min(source.width, target->width - x);
    // Without this, a negative width cast to size_t would give memcpy a huge length.
    if (right <= left) return;
    for (int row = std::max(0, -y); row < source.height && row + y < target->height; ++row) {
        std::memcpy(target->at(x + left, y + row), source.at(left, row),
                    static_cast<size_t>(right - left) * 3);
    }
}

}  // namespace vizcrop_tool
