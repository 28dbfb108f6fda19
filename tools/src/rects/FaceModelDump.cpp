// Writes dlib's frontal face model, decompressed and serialised, as a C++
// source of builtInFaceModel() (rects/FaceModel.h) to the file named.
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdio>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ostringstream bytes;
    dlib::serialize(dlib::get_frontal_face_detector(), bytes);
    const std::string model = bytes.str();
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Made by the build from dlib's frontal face model: do not edit.\n"
                 "#include \"rects/FaceModel.h\"\n\n"
                 "namespace vizcrop_tool {\nnamespace {\n\n"
                 "const unsigned char kModel[] = {");
    for (size_t i = 0; i < model.size(); ++i) {
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "",
                     static_cast<unsigned>(static_cast<unsigned char>(model[i])));
    }
    std::fprintf(out,
                 "\n};\n\n}  // namespace\n\n"
                 "FaceModelBytes builtInFaceModel() { return {kModel, sizeof kModel}; }\n\n"
                 "}  // namespace vizcrop_tool\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
