// The landmarks of a build without dlib: --faces (and so --align) is
// refused before any is asked for.
#include "rects/FaceLandmarks.h"
#include "ToolError.h"

namespace vizcrop_tool {

struct FaceLandmarks::Model {};

FaceLandmarks::FaceLandmarks(const std::string&) {
    throw UsageError(
        "--align: this vizcrop was built without face detection (dlib was not found at build "
        "time; install libdlib-dev and build again)");
}

FaceLandmarks::FaceLandmarks(const FaceLandmarks&) {}

FaceLandmarks::~FaceLandmarks() = default;

FaceShape FaceLandmarks::find(const uint8_t*, Size, const ROIDATA&) { return {}; }

}  // namespace vizcrop_tool
