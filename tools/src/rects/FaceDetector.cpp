/*
 * Finds faces by scaling the luma plane to the detection size, running dlib's detector on that
 * copy, and mapping the hits back to frame pixels, clipped and sorted. The search function is
 * picked once per process and shared by every detector. Each object owns its dlib detector and its
 * scaled copy, which successive calls overwrite, so threads need an object each.
 */
#include "rects/FaceDetector.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "rects/FaceModel.h"
#include "rects/FaceSearch.h"

namespace vizcrop_tool {

bool faceDetectionBuiltIn() { return true; }

namespace {

using Search = void (*)(dlib::frontal_face_detector&, const dlib::array2d<unsigned char>&, double,
                        std::vector<dlib::rect_detection>&);

// The AVX2 build of the search where this build has it and the CPU runs it;
// VIZCROP_DETECT_ISA=baseline in the environment keeps the baseline one
// (for comparing the two, and for ruling the wider one out of a fault).
Search chooseSearch() {
#if VIZCROP_FACE_SEARCH_AVX2
    const char* isa = std::getenv("VIZCROP_DETECT_ISA");
    // Unset or any other value leaves the choice to the CPU check.
    const bool baseline = isa && std::strcmp(isa, "baseline") == 0;
    if (!baseline && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return vizcrop_search_faces_avx2;
    }
#endif
    return searchFaces;
}

}  // namespace

struct FaceDetector::Model {
    dlib::frontal_face_detector detector;
    dlib::array2d<unsigned char> luma;
};

FaceDetector::FaceDetector() : m_model(std::make_unique<Model>()) {
    const FaceModelBytes model = builtInFaceModel();
    // With no model bytes built in, dlib's own model is read instead.
    if (model.size == 0) {
        m_model->detector = dlib::get_frontal_face_detector();
        return;
    }
    // The explicit length keeps zero bytes in the model from ending the string early.
    std::istringstream bytes(std::string(reinterpret_cast<const char*>(model.data), model.size));
    dlib::deserialize(m_model->detector, bytes);
}

// Copies the loaded detector rather than reading the model again; the luma copy starts empty and
// is sized by the first search.
FaceDetector::FaceDetector(const FaceDetector& other)
    : m_model(std::make_unique<Model>()), m_threshold(other.m_threshold) {
    m_model->detector = other.m_model->detector;
}

// Defined here because unique_ptr can only destroy Model where it is complete.
FaceDetector::~FaceDetector() = default;

std::vector<ROIDATA> FaceDetector::find(const uint8_t* luma, Size frame, Size detection) {
    std::vector<ROIDATA> boxes;
    for (const ScoredFace& face : findScored(luma, frame, detection)) boxes.push_back(face.box);
    return boxes;
}

std::vector<ScoredFace> FaceDetector::findScored(const uint8_t* luma, Size frame, Size detection) {
    Model& m = *m_model;
    // The luma plane is the grey picture the detector works on; dlib's
    // array2d keeps its rows packed.
    if (m.luma.nc() != detection.width || m.luma.nr() != detection.height) {
        m.luma.set_size(detection.height, detection.width);
    }
    libyuv::ScalePlane(luma, frame.width, frame.width, frame.height, &m.luma[0][0],
                       detection.width, detection.width, detection.height, libyuv::kFilterBox);
    std::vector<dlib::rect_detection> found;
    static const Search search = chooseSearch();
    search(m.detector, m.luma, m_threshold, found);

    // Each axis has its own ratio because the copy's sides are rounded separately: 4000 x 3000
    // searched at 1711 x 1283 gives about 2.3378 and 2.3383.
    const double sx = static_cast<double>(frame.width) / detection.width;
    const double sy = static_cast<double>(frame.height) / detection.height;
    std::vector<ScoredFace> faces;
    for (const dlib::rect_detection& hit : found) {
        const dlib::rectangle& r = hit.rect;
        const long left = std::max(0L, std::lround(r.left() * sx));
        const long top = std::max(0L, std::lround(r.top() * sy));
        // dlib's right and bottom are inclusive, hence the + 1: at 2.3378, columns 100 to 179
        // become 234 to 421, 187 pixels wide.
        const long right = std::min<long>(frame.width, std::lround((r.right() + 1) * sx));
        const long bottom = std::min<long>(frame.height, std::lround((r.bottom() + 1) * sy));
        // A hit wholly outside the frame is empty once clipped.
        if (right <= left || bottom <= top) continue;
        faces.push_back({{static_cast<float>(left), static_cast<float>(top),
                          static_cast<float>(right - left), static_cast<float>(bottom - top)},
                         hit.detection_confidence});
    }
    std::sort(faces.begin(), faces.end(), [](const ScoredFace& a, const ScoredFace& b) {
        return a.box.x != b.box.x ? a.box.x < b.box.x : a.box.y < b.box.y;
    });
    return faces;
}

}  // namespace vizcrop_tool
