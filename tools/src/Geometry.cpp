#include "Geometry.h"

#include <cmath>
#include <cstdio>

namespace vizcrop_tool {
namespace {

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

}  // namespace

bool withinLimit(Size size) {
    return size.width >= 1 && size.height >= 1 && size.width <= kMaxSide &&
           size.height <= kMaxSide;
}

std::string limitNote() {
    return " (at most " + std::to_string(kMaxSide) + " pixels a side, the largest the GPU takes)";
}

std::string toString(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string toString(const ROIDATA& rect) {
    return number(rect.x) + "," + number(rect.y) + "," + number(rect.width) + "," +
           number(rect.height);
}

bool inside(const ROIDATA& rect, Size image) {
    return rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= image.width &&
           rect.y + rect.height <= image.height;
}

}  // namespace vizcrop_tool

// ---- turned rectangles ----
namespace vizcrop_tool {

std::string sourceText(const RectPair& pair, bool withAngle) {
    if (pair.angle == 0 && !withAngle) return toString(pair.source);
    return toString(pair.source) + "@" + number(pair.angle);
}

ROIDATA turnedBounds(const ROIDATA& rect, float angle) {
    const double radians = angle * M_PI / 180.0;
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const double width = rect.width * c + rect.height * s;
    const double height = rect.width * s + rect.height * c;
    const double cx = rect.x + rect.width / 2.0, cy = rect.y + rect.height / 2.0;
    return {static_cast<float>(cx - width / 2), static_cast<float>(cy - height / 2),
            static_cast<float>(width), static_cast<float>(height)};
}

}  // namespace vizcrop_tool
