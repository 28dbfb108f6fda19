// Compiled with -mavx2 -mfma: every dlib template the search instantiates
// here is this object's own copy (tools/CMakeLists.txt localises them).
#include "rects/FaceSearch.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "this file is meant to be compiled for AVX2 and FMA"
#endif

extern "C" void vizcrop_search_faces_avx2(dlib::frontal_face_detector& detector,
                                          const dlib::array2d<unsigned char>& picture,
                                          double threshold,
                                          std::vector<dlib::rect_detection>& found) {
    vizcrop_tool::searchFaces(detector, picture, threshold, found);
}
