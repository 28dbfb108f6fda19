// The 68 landmarks of a face (jaw, brows, nose, eyes, lips), found by dlib's
// shape predictor in a detector box, and the tilt of the eyes they give:
// what --align turns each face by.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// Where Debian's libdlib-data puts the 68-landmark model.
constexpr char kDefaultLandmarkModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Eyes within this many degrees of level are left as they are; a face read
// as turned further is searched again turned upright by that reading, since
// the predictor reads a turned face's tilt short (about 20 to 26 degrees for
// one of 25).
constexpr double kLevelEnough = 2.0;

struct FacePoint {
    double x = 0, y = 0;
};

struct FaceShape {
    std::vector<FacePoint> points;  // the 68 landmarks, in frame pixels
    // The degrees by which the eyes' line is turned counter-clockwise as the
    // picture is shown (the face's left eye, on the right, higher): the angle
    // that draws the face with its eyes level.
    double angle = 0;
};

// The tilt of the line from the middle of the eye on the picture's left
// (landmarks 36 to 41) to that of the other (42 to 47), in degrees.
double eyeAngle(const std::vector<FacePoint>& points);

class FaceLandmarks {
public:
    // Reads the model at `path`; a usage ToolError that names Debian's
    // libdlib-data when it is missing or is not a shape predictor. The file
    // is about 100 MB and takes a second or so to read: read it once, and
    // copy the object for each thread.
    explicit FaceLandmarks(const std::string& path);
    // A copy shares the model (only read, never changed) and has buffers of
    // its own, so copies run at once on different threads.
    FaceLandmarks(const FaceLandmarks& other);
    ~FaceLandmarks();
    FaceLandmarks& operator=(const FaceLandmarks&) = delete;

    // The landmarks of the face in the detector's `box` of the luma plane
    // of a `frame`-sized NV21 frame, and its tilt: read on copies of the face
    // at most about 300 pixels a side, turned level, 30 degrees one way and
    // 30 the other, each read again on a copy turned upright by its reading
    // while that is above kLevelEnough (at most three readings); of the tilts
    // reached, the one whose copies turned 10 degrees either way read so.
    // One call at a time on an object.
    FaceShape find(const uint8_t* luma, Size frame, const ROIDATA& box);

private:
    FaceShape read(const uint8_t* luma, Size frame, const ROIDATA& box, double angle);

    struct Model;
    std::unique_ptr<Model> m_model;
};

}  // namespace vizcrop_tool
