/*
 * Shrinks a frame's luma to a working size, runs dlib's detector on that copy and maps the hits
 * back to frame pixels. The constructor fixes both sizes and allocates the scaled picture once;
 * each search then overwrites it.
 */
#include "FaceDetector.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>

namespace vizcrop_tool {

bool faceDetectionBuiltIn() { return true; }

struct FaceDetector::Model {
    Size frame;
    Size scaled;
    dlib::frontal_face_detector detector;
    dlib::array2d<unsigned char> luma;
};

namespace {

// A 1920x1080 frame with maxSide 960 becomes 960x540. The floor of 1 matters for very thin frames:
// 4000x1 at maxSide 1000 would otherwise round to a height of 0.
Size scaledSize(Size frame, int maxSide) {
    const int longer = std::max(frame.width, frame.height);
    if (longer <= maxSide) return frame;
    const double scale = static_cast<double>(maxSide) / longer;
    return {std::max(1, static_cast<int>(std::lround(frame.width * scale))),
            std::max(1, static_cast<int>(std::lround(frame.height * scale)))};
}

}  // namespace

FaceDetector::FaceDetector(Size frame, int maxSide) : m_model(std::make_unique<Model>()) {
    m_model->detector = dlib::get_frontal_face_detector();
    m_model->frame = frame;
    m_model->scaled = scaledSize(frame, maxSide);
    m_model->luma.set_size(m_model->scaled.height, m_model->scaled.width);
}

FaceDetector::FaceDetector(const FaceDetector& other) : m_model(std::make_unique<Model>()) {
    m_model->frame = other.m_model->frame;
    m_model->scaled = other.m_model->scaled;
    m_model->detector = other.m_model->detector;
    // Only the size is set, since find() fills the pixels before the detector reads them.
    m_model->luma.set_size(m_model->scaled.height, m_model->scaled.width);
}

FaceDetector::~FaceDetector() = default;

std::vector<ROIDATA> FaceDetector::find(const uint8_t* luma) {
    Model& m = *m_model;
    // The luma plane is the grey picture the detector works on; dlib's
    // array2d keeps its rows packed.
    libyuv::ScalePlane(luma, m.frame.width, m.frame.width, m.frame.height, &m.luma[0][0],
                       m.scaled.width, m.scaled.width, m.scaled.height, libyuv::kFilterBox);
    const std::vector<dlib::rectangle> found = m.detector(m.luma);

    // One factor per axis, because rounding each scaled side separately can make the two ratios
    // differ slightly.
    const double sx = static_cast<double>(m.frame.width) / m.scaled.width;
    const double sy = static_cast<double>(m.frame.height) / m.scaled.height;
    std::vector<ROIDATA> faces;
    for (const dlib::rectangle& r : found) {
        const long left = std::max(0L, std::lround(r.left() * sx));
        const long top = std::max(0L, std::lround(r.top() * sy));
        // dlib's right and bottom are the last pixels inside the box, so 1 is added before
        // scaling: at a factor of 2, columns 10 to 19 become 20 to 40, a width of 20.
        const long right = std::min<long>(m.frame.width, std::lround((r.right() + 1) * sx));
        const long bottom = std::min<long>(m.frame.height, std::lround((r.bottom() + 1) * sy));
        // Clipping can leave nothing of a box that lay outside the frame.
        if (right <= left || bottom <= top) continue;
        faces.push_back({static_cast<float>(left), static_cast<float>(top),
                         static_cast<float>(right - left), static_cast<float>(bottom - top)});
    }
    std::sort(faces.begin(), faces.end(), [](const ROIDATA& a, const ROIDATA& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    return faces;
}

}  // namespace vizcrop_tool
