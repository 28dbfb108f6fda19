// Where each frame's rectangles come from: the command line and rectangle
// files (RectSchedule), or faces the tool finds itself (FaceTracker). Asked
// once for every frame, in order, on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// The rectangles of one frame, shared by every frame that uses the same set.
// Empty when a frame has none: the output is the background alone.
using RectList = std::shared_ptr<const std::vector<RectPair>>;

class RectSource {
   public:
    virtual ~RectSource() = default;
    // The rectangles of frame `index` (counted from 0), an NV21 frame of the
    // input size.
    virtual RectList forFrame(int index, const uint8_t* frame) = 0;
};

// Destinations for `sources`: the spec's own, or with `grid` the cells of
// gridLayout.
struct LayoutSettings {
    Size input;  // the picture's size, for warnings
    Size output;
    bool grid = false;
    bool keepAspect = false;
};
std::vector<RectPair> layOut(const std::vector<RectSpec>& specs, const LayoutSettings& layout);

// Warns on standard error about rectangles that reach outside the input or
// the output; `frame` is named when above 0.
void warnAboutRects(const std::vector<RectPair>& pairs, const LayoutSettings& layout, int frame);

}  // namespace vizcrop_tool
