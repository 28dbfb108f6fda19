// The face detector of a build without dlib: --faces is refused with a
// message that says why.
#include "rects/FaceDetector.h"
#include "ToolError.h"

namespace vizcrop_tool {

bool faceDetectionBuiltIn() { return false; }

struct FaceDetector::Model {};

FaceDetector::FaceDetector() {
    throw UsageError(
        "--faces: this vizcrop was built without face detection (dlib was not found at build "
        "time; install libdlib-dev and build again)");
}

FaceDetector::FaceDetector(const FaceDetector&) {}

FaceDetector::~FaceDetector() = default;

std::vector<ROIDATA> FaceDetector::find(const uint8_t*, Size, Size) { return {}; }
std::vector<ScoredFace> FaceDetector::findScored(const uint8_t*, Size, Size) { return {}; }

}  // namespace vizcrop_tool
