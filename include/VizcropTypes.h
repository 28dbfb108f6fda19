// Records shared by the libVizcrop classes.
#pragma once

#include <cstdint>

#define VIZCROP_EXPORT __attribute__((visibility("default")))

// An image size in pixels.
struct RESOLUTIONDATA {
    int32_t width;
    int32_t height;
};

// A rectangle in pixels of the image it refers to; (x, y) is the top-left
// corner counted from the first row and column in memory.
struct ROIDATA {
    float x;
    float y;
    float width;
    float height;
};

// One textured quad in triangle-strip order: four clip-space positions
// (x, y, z, w), then four texture coordinates (s, t). Nothing else, no padding.
struct MESHDATA {
    float vertices[16];
    float texcoords[8];
};
static_assert(sizeof(MESHDATA) == 24 * sizeof(float), "MESHDATA is 24 packed floats");

namespace android {

// Format codes of the GPU colour converter.
enum COLORFORMAT : int32_t {
    COLORFORMAT_RGBA8888 = 6,        // R, G, B, A bytes, 8 bits a channel
    COLORFORMAT_DEFAULT_SOURCE = 7,  // what a fresh converter wrapper assumes
    COLORFORMAT_YCRCB420SP = 9,      // YUV 4:2:0 semi-planar, V before U
};

}  // namespace android
