#include <algorithm>
#include <cmath>

#include "rects/FaceDetector.h"

namespace vizcrop_tool {

int defaultMinFace(Size frame) {
    return std::max(1, std::min(frame.width, frame.height) / kDefaultFaceShare);
}

Size detectionSize(Size frame, int maxSide, int minFace) {
    const int longer = std::max(frame.width, frame.height);
    // Without --min-face the copy is as small as the default smallest face
    // allows, and never larger than the frame nor `maxSide` a side.
    const double scale =
        minFace > 0 ? std::min(kMostDetectionZoom, static_cast<double>(kDetectorWindow) / minFace)
                    : std::min({1.0, static_cast<double>(maxSide) / longer,
                                static_cast<double>(kDetectorWindow) / defaultMinFace(frame)});
    return {std::max(1, static_cast<int>(std::lround(frame.width * scale))),
            std::max(1, static_cast<int>(std::lround(frame.height * scale)))};
}

}  // namespace vizcrop_tool
