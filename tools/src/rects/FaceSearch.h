// The detector's sliding-window search (HOG features of an image pyramid,
// filtered by the model's classifier), built twice on x86-64: once for the
// baseline instruction set, once for AVX2 with FMA, where dlib's templates
// take their 8-lane float paths. FaceDetector picks one at run time.
#pragma once

#include <dlib/image_processing/frontal_face_detector.h>

#include <vector>

namespace vizcrop_tool {

// The same for both builds: runs `detector` over `picture`, keeping the
// windows scored above `threshold`.
inline void searchFaces(dlib::frontal_face_detector& detector,
                        const dlib::array2d<unsigned char>& picture, double threshold,
                        std::vector<dlib::rect_detection>& found) {
    detector(picture, found, threshold);
}

}  // namespace vizcrop_tool

#if VIZCROP_FACE_SEARCH_AVX2
// The AVX2 + FMA build of searchFaces, in an object of its own whose every
// other symbol is made local to it (tools/CMakeLists.txt), so the linker
// never swaps its copies of dlib's templates for the baseline's, or the
// other way round. Only for a CPU that has both.
extern "C" void vizcrop_search_faces_avx2(dlib::frontal_face_detector& detector,
                                          const dlib::array2d<unsigned char>& picture,
                                          double threshold,
                                          std::vector<dlib::rect_detection>& found);
#endif
