#include "FaceBoxes.h"

#include <algorithm>
#include <cmath>

#include "Layout.h"

namespace vizcrop_tool {
namespace {

ROIDATA grow(const ROIDATA& box, double margin) {
    return {static_cast<float>(box.x - margin * box.width),
            static_cast<float>(box.y - margin * box.height),
            static_cast<float>(box.width * (1 + 2 * margin)),
            static_cast<float>(box.height * (1 + 2 * margin))};
}

// The box widened or heightened about its centre to the cell's shape, then
// shrunk about its centre until it fits the picture, then moved inside it.
ROIDATA shapeAndPlace(const ROIDATA& box, const ROIDATA& cell, Size picture) {
    const double aspect = static_cast<double>(cell.width) / cell.height;
    const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
    double width = box.width, height = box.height;
    if (width < height * aspect) {
        width = height * aspect;
    } else {
        height = width / aspect;
    }
    const double shrink = std::min({1.0, picture.width / width, picture.height / height});
    // Whole pixels, so that --print-rects prints the box exactly and a
    // rectangles file of its lines crops the same pixels again; the shape
    // moves by under half a pixel.
    width = std::round(width * shrink);
    height = std::round(height * shrink);
    const double x = std::round(std::clamp(cx - width / 2, 0.0, picture.width - width));
    const double y = std::round(std::clamp(cy - height / 2, 0.0, picture.height - height));
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height)};
}

}  // namespace

std::vector<RectPair> faceCrops(const std::vector<ROIDATA>& faces, const FaceBoxSettings& settings,
                                Size picture, Size output) {
    std::vector<ROIDATA> grown;
    for (const ROIDATA& face : faces) grown.push_back(grow(face, settings.margin));
    if (settings.largestOnly && grown.size() > 1) {
        const auto largest = std::max_element(
            grown.begin(), grown.end(), [](const ROIDATA& a, const ROIDATA& b) {
                return static_cast<double>(a.width) * a.height <
                       static_cast<double>(b.width) * b.height;
            });
        grown = {*largest};
    }
    // The grid is chosen for the grown boxes; each box then takes its cell's
    // shape.
    const std::vector<ROIDATA> cells = gridLayout(grown, output, false);
    std::vector<RectPair> pairs;
    for (size_t i = 0; i < grown.size(); ++i) {
        pairs.push_back({shapeAndPlace(grown[i], cells[i], picture), cells[i]});
    }
    return pairs;
}

}  // namespace vizcrop_tool
