// Rectangles given by the user, frame by frame: a frame with rectangles of
// its own uses those; any other frame keeps the previous frame's.
#pragma once

#include <map>

#include "rects/RectSource.h"

namespace vizcrop_tool {

// Rectangle arguments by the frame they start at.
using RectArgumentsByFrame = std::map<int, std::vector<RectArgument>>;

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
