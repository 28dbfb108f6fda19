#include <algorithm>
#include <cmath>

#include "rects/FaceDetector.h"

namespace vizcrop_tool {

Size detectionSize(Size frame, int maxSide, int minFace) {
    const int longer = std::max(frame.width, frame.height);
    const double scale =
        minFace > 0 ? std::min(kMostDetectionZoom, static_cast<double>(kDetectorWindow) / minFace)
                    : std::min(1.0, static_cast<double>(maxSide) / longer);
    return {std::max(1, static_cast<int>(std::lround(frame.width * scale))),
            std::max(1, static_cast<int>(std::lround(frame.height * scale)))};
}

}  // namespace vizcrop_tool
