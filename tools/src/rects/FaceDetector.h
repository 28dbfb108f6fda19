// Faces in a frame, found by dlib's frontal face detector (HOG features and
// a linear classifier whose model is built into dlib) on the frame's luma.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// Whether this build of the tool has face detection (dlib was found).
bool faceDetectionBuiltIn();

// The detector slides an 80 x 80 window over its picture: faces much smaller
// than that are missed.
constexpr int kDetectorWindow = 80;
// The most a detection copy is enlarged over the frame, for --min-face below
// the window.
constexpr double kMostDetectionZoom = 2.0;

// A photo is searched on a copy of at most this many pixels a side unless
// --min-face says otherwise.
constexpr int kPhotoDetectSide = 2048;

// Without --min-face the smallest face looked for is a sixteenth of the
// frame's shorter side (187 pixels of a 4000 x 3000 photo): the search then
// costs the same share of a big photo as of a small one. A tenth or a twelfth
// would search less, but on the test suite's photo of two faces, scaled down
// to 0.7-0.94, the detector then finds faces where there are none.
constexpr int kDefaultFaceShare = 16;

// The smallest face searched for in a `frame` without --min-face.
int defaultMinFace(Size frame);

// The size of the copy of a `frame` that detection runs on. Without
// `minFace` (0), the frame scaled so that a face of defaultMinFace fills the
// detector's window, but no larger than the frame, nor than `maxSide` on its
// longer side; with it, the frame scaled so that a face of `minFace` frame
// pixels fills the window (at most kMostDetectionZoom larger). For a photo
// searched on a reduced decode, `frame` is the whole photo's size: the
// smallest face stays in its pixels, and the decode is scaled to this copy.
Size detectionSize(Size frame, int maxSide, int minFace);

// A face as the detector found it, with its score: how far the window's
// features lie past the classifier's boundary (0 at the boundary, about 1 or
// more for a clear frontal face).
struct ScoredFace {
    ROIDATA box;
    double score = 0;
};

class FaceDetector {
public:
    // Throws a usage ToolError when this build has no face detection.
    // Making the first detector reads dlib's built-in model (about half a
    // second); a copy shares nothing with it and costs little.
    FaceDetector();
    FaceDetector(const FaceDetector& other);
    ~FaceDetector();
    FaceDetector& operator=(const FaceDetector&) = delete;

    // The faces in the luma plane of a `frame`-sized NV21 frame (its start;
    // nothing past it is read), searched on a copy of `detection` size
    // (scaled with libyuv's box filter), in whole frame pixels, clipped to
    // the frame, ordered left to right (then top to bottom), so the same
    // faces keep the same cells. These are the detector's own tight boxes;
    // FaceBoxes turns them into crops. One call at a time on an object.
    std::vector<ROIDATA> find(const uint8_t* luma, Size frame, Size detection);
    // The same faces, each with its score.
    std::vector<ScoredFace> findScored(const uint8_t* luma, Size frame, Size detection);
    // dlib's adjustment threshold (--face-threshold; 0 by default): a window
    // is a face when its score is above it. Raised, weak detections (turned
    // or small faces, face-like patterns) are dropped; lowered below 0, more
    // of them are kept. Copies keep it.
    void setThreshold(double threshold) { m_threshold = threshold; }

private:
    struct Model;
    std::unique_ptr<Model> m_model;
    double m_threshold = 0;
};

}  // namespace vizcrop_tool
