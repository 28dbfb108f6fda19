// Rectangles held against the sizes of the input and the output before a
// crop: one partly outside is drawn with a warning, one wholly outside (it
// would draw nothing, or only repeated edge pixels) is a usage ToolError.
#pragma once

#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

void checkRects(const std::vector<RectPair>& pairs, Size input, Size output);

}  // namespace vizcrop_tool
