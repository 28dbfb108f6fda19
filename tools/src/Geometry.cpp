/*
 * Turns sizes and rectangles into text and tests them against the side limit and an image's
 * bounds, without keeping any state.
 */
#include "Geometry.h"

#include <cstdio>

namespace vizcrop_tool {
namespace {

std::string number(float value) {
    char text[32];
    // %g keeps six significant digits: 112.50 prints as 112.5 and 1234.567 as 1234.57.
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

// Touching the far edge counts as inside: x 528 with width 112 ends at exactly 640.
bool inside(const ROIDATA& rect, Size image) {
    return rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= image.width &&
           rect.y + rect.height <= image.height;
}

}  // namespace vizcrop_tool
