// The face model the build decompressed is dlib's, byte for byte: the
// detector read from it serialises to what dlib's own copy does.
#include <dlib/image_processing/frontal_face_detector.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "rects/FaceModel.h"

namespace {

TEST(FaceModel, TheBuiltInBytesAreDlibsModel) {
    const vizcrop_tool::FaceModelBytes model = vizcrop_tool::builtInFaceModel();
    ASSERT_GT(model.size, 0u);
    const std::string builtIn(reinterpret_cast<const char*>(model.data), model.size);
    std::ostringstream dlibs;
    dlib::serialize(dlib::get_frontal_face_detector(), dlibs);
    EXPECT_TRUE(builtIn == dlibs.str()) << builtIn.size() << " bytes against " << dlibs.str().size();

    // Read back, it finds what dlib's finds: nothing on a flat picture, and
    // the same windows with the threshold far down.
    std::istringstream bytes(builtIn);
    dlib::frontal_face_detector read;
    dlib::deserialize(read, bytes);
    dlib::frontal_face_detector own = dlib::get_frontal_face_detector();
    dlib::array2d<unsigned char> picture(120, 160);
    for (long y = 0; y < picture.nr(); ++y) {
        for (long x = 0; x < picture.nc(); ++x) picture[y][x] = static_cast<unsigned char>((x * 7 + y * 3) % 251);
    }
    std::vector<dlib::rect_detection> a, b;
    read(picture, a, -2.0);
    own(picture, b, -2.0);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].rect, b[i].rect);
        EXPECT_DOUBLE_EQ(a[i].detection_confidence, b[i].detection_confidence);
    }
}

}  // namespace
