// Sizes and rectangles as the tool reads, lays out and draws them.
#pragma once

#include <string>

#include "VizcropTypes.h"

namespace vizcrop_tool {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const {
        return width == other.width && height == other.height;
    }
};

// "640x480".
std::string toString(Size size);
// "170,60,112,130", without trailing zeros.
std::string toString(const ROIDATA& rect);

// One rectangle of a crop: where it comes from in the input and, unless the
// tool lays the output out itself, where it goes in the output.
struct RectSpec {
    ROIDATA source{};
    bool hasDestination = false;
    ROIDATA destination{};
};

// A source rectangle paired with its destination, ready for doFaceCrop.
struct RectPair {
    ROIDATA source;
    ROIDATA destination;
};

// Whether the rectangle lies wholly inside an image of this size.
bool inside(const ROIDATA& rect, Size image);

}  // namespace vizcrop_tool
