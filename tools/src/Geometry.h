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
    float angle = 0;  // degrees the source is turned by (see RectPair)
    bool hasDestination = false;
    ROIDATA destination{};
};

// A source rectangle paired with its destination, ready for doFaceCrop.
struct RectPair {
    ROIDATA source;
    ROIDATA destination;
    // Turned rectangles (doTurnedFaceCrop): the degrees by which the source
    // is the upright rectangle turned about its centre, counter-clockwise as
    // the picture is shown; 0 for an upright one.
    float angle = 0;
};

// ---- turned rectangles ----
// A source rectangle as rectangle files and --print-rects write it:
// "x,y,width,height", then "@angle" when it is turned or `withAngle` asks.
std::string sourceText(const RectPair& pair, bool withAngle);
// The upright bounding box of a source rectangle turned by `angle`.
ROIDATA turnedBounds(const ROIDATA& rect, float angle);

// Whether the rectangle lies wholly inside an image of this size.
bool inside(const ROIDATA& rect, Size image);

}  // namespace vizcrop_tool
