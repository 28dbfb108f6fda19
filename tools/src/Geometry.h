// Sizes and rectangles as the tool reads, lays out and draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "VizcropTypes.h"

namespace vizcrop_tool {

// The largest side of any frame the tool reads, makes or writes: the 16384
// pixels a side that the GPUs it runs on take as a texture or render target
// (Mesa's drivers all do). A fixed limit, not the GPU asked, so sizes from
// the command line and from an input's header are checked before the GPU is
// set up and before anything of that size is allocated; a GPU that takes
// less still refuses through doFaceCrop (VIZCROP_ERROR_BAD_SIZE).
constexpr int kMaxSide = 16384;
// Held to the limit, every byte count of a frame (4 bytes a pixel at most)
// fits a 32-bit size_t.
static_assert(uint64_t{kMaxSide} * kMaxSide * 4 <= SIZE_MAX, "frame byte counts must not wrap");

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const {
        return width == other.width && height == other.height;
    }
};

// Whether both sides are from 1 to kMaxSide.
bool withinLimit(Size size);
// " (at most 16384 pixels a side, the largest the GPU takes)": the limit as
// messages give it.
std::string limitNote();

// "640x480".
std::string toString(Size size);
// "170,60,112,130", without trailing zeros.
std::string toString(const ROIDATA& rect);

// One rectangle of a crop: where it comes from in the input and, unless the
// tool lays the output out itself, where it goes in the output.
struct RectArgument {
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
