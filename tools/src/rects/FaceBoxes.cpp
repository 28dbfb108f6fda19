#include "rects/FaceBoxes.h"

#include <algorithm>
#include <cmath>

#include "rects/Layout.h"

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

// ---- aligned faces (--align) ----
namespace vizcrop_tool {
namespace {

// A face's landmark box in its own upright frame: `box` about the landmarks'
// centre `centre`, along the axes turned by `angle`.
struct UprightFace {
    FacePoint centre;
    double angle;
    ROIDATA box;
};

UprightFace upright(const FaceShape& face) {
    FacePoint centre;
    for (const FacePoint& p : face.points) {
        centre.x += p.x / face.points.size();
        centre.y += p.y / face.points.size();
    }
    const double radians = face.angle * M_PI / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    double left = 0, right = 0, top = 0, bottom = 0;
    for (const FacePoint& p : face.points) {
        // Along the face's own axes: across (c, -s) and down (s, c).
        const double dx = p.x - centre.x, dy = p.y - centre.y;
        const double u = dx * c - dy * s, v = dx * s + dy * c;
        left = std::min(left, u);
        right = std::max(right, u);
        top = std::min(top, v);
        bottom = std::max(bottom, v);
    }
    return {centre, face.angle,
            {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
             static_cast<float>(bottom - top)}};
}

}  // namespace

double eyeAngle(const std::vector<FacePoint>& points) {
    if (points.size() < 48) return 0;
    FacePoint left, right;
    for (int i = 36; i < 42; ++i) {
        left.x += points[i].x / 6;
        left.y += points[i].y / 6;
        right.x += points[i + 6].x / 6;
        right.y += points[i + 6].y / 6;
    }
    // Rows run down the picture: a line that rises to the right is turned
    // counter-clockwise.
    return std::atan2(left.y - right.y, right.x - left.x) * 180.0 / M_PI;
}

std::vector<RectPair> alignedFaceCrops(const std::vector<FaceShape>& faces,
                                       const FaceBoxSettings& settings, Size output) {
    std::vector<UprightFace> grown;
    for (const FaceShape& face : faces) {
        UprightFace f = upright(face);
        f.box = grow(f.box, settings.margin);
        grown.push_back(f);
    }
    if (settings.largestOnly && grown.size() > 1) {
        grown = {*std::max_element(grown.begin(), grown.end(),
                                   [](const UprightFace& a, const UprightFace& b) {
                                       return static_cast<double>(a.box.width) * a.box.height <
                                              static_cast<double>(b.box.width) * b.box.height;
                                   })};
    }
    std::vector<ROIDATA> boxes;
    for (const UprightFace& f : grown) boxes.push_back(f.box);
    const std::vector<ROIDATA> cells = gridLayout(boxes, output, false);
    std::vector<RectPair> pairs;
    for (size_t i = 0; i < grown.size(); ++i) {
        const UprightFace& f = grown[i];
        const double aspect = static_cast<double>(cells[i].width) / cells[i].height;
        double width = f.box.width, height = f.box.height;
        if (width < height * aspect) {
            width = height * aspect;
        } else {
            height = width / aspect;
        }
        width = std::max(1.0, std::round(width));
        height = std::max(1.0, std::round(height));
        // The box's centre, from the face's axes back to the picture's.
        const double u = f.box.x + f.box.width / 2.0, v = f.box.y + f.box.height / 2.0;
        const double radians = f.angle * M_PI / 180.0;
        const double c = std::cos(radians), s = std::sin(radians);
        const double cx = f.centre.x + u * c + v * s, cy = f.centre.y - u * s + v * c;
        // (+ 0.0 prints a rounded -0.3 as 0, not -0.)
        const float angle = static_cast<float>(std::round(f.angle * 100) / 100 + 0.0);
        pairs.push_back({{static_cast<float>(std::round(cx - width / 2) + 0.0),
                          static_cast<float>(std::round(cy - height / 2) + 0.0),
                          static_cast<float>(width), static_cast<float>(height)},
                         cells[i],
                         angle});
    }
    return pairs;
}

}  // namespace vizcrop_tool
