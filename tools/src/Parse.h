// Reading the values of the command line and of rectangle files. Every
// function throws a usage ToolError that quotes the text it could not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// "WxH" with whole numbers from 1 to kMaxSide. `what` names the value in
// messages, e.g. "--out-size".
Size parseSize(const std::string& text, const std::string& what);

// "0xAARRGGBB", or "0xRRGGBB" for an opaque colour.
uint32_t parseColor(const std::string& text, const std::string& what);

// "sx,sy,sw,sh" or "sx,sy,sw,sh:dx,dy,dw,dh"; numbers may have decimals and
// lie from -2 x kMaxSide to 2 x kMaxSide, widths and heights above 0.
// "@angle" after the source turns it by that many degrees (-360 to 360)
// about its centre, counter-clockwise as the picture is shown:
// "170,60,112,130@25:0,0,320,240".
RectArgument parseRectArgument(const std::string& text);

// A rectangle of a rectangles file with the frame it starts at.
struct FramedRect {
    int frame = 0;
    RectArgument argument;
};

// One rectangle a line, in either form:
//   sx,sy,sw,sh[@angle][:dx,dy,dw,dh]          from the first frame on
//   frame,sx,sy,sw,sh[@angle][:dx,dy,dw,dh]    from that frame on (counted from 0)
// '#' starts a comment that runs to the end of the line; blank lines are
// skipped. Messages name the
// file and line.
std::vector<FramedRect> readRectFile(const std::string& path);

}  // namespace vizcrop_tool
