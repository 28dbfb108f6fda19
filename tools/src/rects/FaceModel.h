// dlib's frontal face model as its serialised bytes. dlib's header holds it
// compressed, and decompressing it takes a fifth of a second, at the start
// of every run that finds faces; a native build decompresses it once, while
// it builds (FaceModelDump.cpp), and the tool reads the plain bytes.
#pragma once

#include <cstddef>

namespace vizcrop_tool {

struct FaceModelBytes {
    const unsigned char* data = nullptr;
    size_t size = 0;  // 0: this build reads dlib's compressed copy
};

// What dlib::serialize writes of dlib::get_frontal_face_detector().
FaceModelBytes builtInFaceModel();

}  // namespace vizcrop_tool
