// From the detector's boxes to the rectangles a crop uses: the one place
// that decides how much of the photo around a face is kept.
//
// dlib's boxes are tight squares from the brows to the lips. Each box is
// grown by `margin` of its size on every side (so chin and hair are kept),
// then widened or heightened about its centre to the shape of its cell, so
// a face is never stretched. A box that reaches past the picture's edge is
// moved back inside it, and one larger than the picture is shrunk about its
// centre, keeping its shape: every crop is of picture pixels, none of
// repeated edges or background. Boxes are in whole pixels.
#pragma once

#include <vector>

#include "rects/FaceLandmarks.h"
#include "Geometry.h"

namespace vizcrop_tool {

// The margin that keeps the hair above a face and the chin below it.
constexpr double kDefaultFaceMargin = 0.6;

struct FaceBoxSettings {
    double margin = kDefaultFaceMargin;  // of a box's size, on every side
    bool largestOnly = false;            // keep only the face of the largest box
};

// The faces (detector boxes, left to right) laid out as a grid over
// `output`, one cell a face, each source rectangle of its cell's shape and
// within the `picture`.
std::vector<RectPair> faceCrops(const std::vector<ROIDATA>& faces, const FaceBoxSettings& settings,
                                Size picture, Size output);

// ---- aligned faces (--align) ----
// The faces found by their landmarks, each turned by its eyes' angle: the
// upright box around a face's 68 landmarks (brows to chin, cheek to cheek)
// grown by `margin` of its size on every side and widened or heightened to
// its cell's shape, turned back by the angle about the landmarks' centre.
// Unlike faceCrops, a box is not moved inside the picture: it keeps the face
// at the same place in every crop, and the library shows the background
// past the picture's edge, as face pipelines expect. Positions and sides
// are whole pixels and angles hundredths of a degree, so --print-rects
// prints them exactly. Faces are given left to right.
std::vector<RectPair> alignedFaceCrops(const std::vector<FaceShape>& faces,
                                       const FaceBoxSettings& settings, Size output);

}  // namespace vizcrop_tool
