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

class FaceDetector {
public:
    // For NV21 frames of `frame` size. Detection runs on a copy of the luma
    // scaled down (box filter, libyuv) so that its longer side is at most
    // `maxSide`; faces smaller than about 80 pixels in that copy are missed.
    // Throws a usage ToolError when this build has no face detection.
    FaceDetector(Size frame, int maxSide);
    // Making the first detector reads dlib's built-in model (about half a
    // second); a copy shares nothing with it and costs little.
    FaceDetector(const FaceDetector& other);
    ~FaceDetector();
    FaceDetector& operator=(const FaceDetector&) = delete;

    // The faces in a frame's luma plane (the start of an NV21 frame; nothing
    // past it is read), in whole frame pixels, clipped to the frame, ordered
    // left to right (then top to bottom), so the same faces keep the same
    // cells. One call at a time on an object.
    std::vector<ROIDATA> find(const uint8_t* luma);

private:
    struct Model;
    std::unique_ptr<Model> m_model;
};

}  // namespace vizcrop_tool
