// Where each frame's rectangles come from: the command line and rectangle
// files (RectSchedule), or faces the tool finds itself (FaceTracker). Asked
// once for every frame, in order, on one thread.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// The rectangles of one frame, shared by every frame that uses the same set.
// Empty when a frame has none: the output is the background alone.
using RectList = std::shared_ptr<const std::vector<RectPair>>;
// A frame's rectangles as the reader hands them on: known at once, or once a
// face detection has finished. The crop worker waits for them.
using PendingRects = std::shared_future<RectList>;
PendingRects readyRects(RectList rects);

class RectSource {
public:
    virtual ~RectSource() = default;
    // The rectangles of frame `index` (counted from 0), an NV21 frame of the
    // input size; `frame` need not outlive the call.
    virtual PendingRects forFrame(int index, const uint8_t* frame) = 0;
};

// Destinations for `arguments`: each one's own, or with `grid` the cells of
// gridLayout.
struct LayoutSettings {
    Size input;  // the picture's size, for warnings
    Size output;
    bool grid = false;
    bool keepAspect = false;
};
std::vector<RectPair> layOut(const std::vector<RectArgument>& arguments,
                             const LayoutSettings& layout);

// Warns on standard error about rectangles that reach outside the input or
// the output, and throws a usage ToolError for one that lies wholly outside
// (it would draw nothing, or only repeated edge pixels); `frame` is named
// when above 0.
void checkRects(const std::vector<RectPair>& pairs, const LayoutSettings& layout, int frame);

}  // namespace vizcrop_tool
