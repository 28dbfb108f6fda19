// Rectangles given by the user, frame by frame: a frame with rectangles of
// its own uses those; any other frame keeps the previous frame's.
#pragma once

#include <map>
#include <string>

#include "rects/RectSource.h"

namespace vizcrop_tool {

// Rectangle arguments by the frame they start at.
using RectArgumentsByFrame = std::map<int, std::vector<RectArgument>>;

// A rectangles file as a batch reads it: the lines of each photo's section,
// by the photo's path, and the lines outside any section (by frame, as a
// stream's file gives them), which every other photo takes.
struct RectFile {
    RectArgumentsByFrame common;
    std::map<std::string, std::vector<RectArgument>> photos;
};

// A line "[PHOTO]" begins the section of the photo a batch names PHOTO (as
// --in gives it, a folder's photos as FOLDER/NAME); it runs to the next
// such line. The path is all between the brackets, '#' included, and
// nothing else stands on the line. A section's lines are one photo's
// rectangles: "FRAME," before one may only be 0, and so may the lines
// outside sections in a file with sections. A file without sections is
// read as readRectFile() reads it. Throws a usage ToolError naming the file
// and line, or a file one for a file that cannot be read.
RectFile readRectSections(const std::string& path);

// The line that begins the section of the photo `path` names, with its
// newline.
std::string sectionLine(const std::string& path);

class RectSchedule : public RectSource {
public:
    // `verbose` prints each set of rectangles as it comes into use.
    RectSchedule(const RectArgumentsByFrame& arguments, const LayoutSettings& layout, bool verbose);

    PendingRects forFrame(int index, const uint8_t* frame) override;

private:
    std::map<int, PendingRects> m_sets;
    PendingRects m_current;
};

}  // namespace vizcrop_tool
