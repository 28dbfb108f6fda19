// Destination rectangles the tool works out itself: a grid over the output
// with one cell a source rectangle, in order, row by row.
#pragma once

#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// Chooses the number of columns that shows the faces largest, splits the
// output into equal cells (whole pixels, together covering it exactly) and
// gives each source its cell. With keepAspect, each source is scaled to fit
// its cell without distortion and centred in it.
std::vector<ROIDATA> gridLayout(const std::vector<ROIDATA>& sources, Size output, bool keepAspect);

}  // namespace vizcrop_tool
