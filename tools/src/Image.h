// An RGB picture in memory: 3 bytes a pixel (R, G, B), rows packed.
#pragma once

#include <cstdint>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

// Holds a picture as one block of bytes, reached pixel by pixel or handed whole to a codec.
struct Rgb {
    uint8_t r, g, b;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h, Rgb fill = {0, 0, 0});

    Size size() const { return {width, height}; }
    // The caller keeps x below width and y below height, neither negative. With a width of 640,
    // pixel (2, 1) starts at byte (640 + 2) * 3 = 1926.
    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<size_t>(y) * width + x) * 3];
    }
    Rgb get(int x, int y) const {
        const uint8_t* p = at(x, y);
        return {p[0], p[1], p[2]};
    }
    void set(int x, int y, Rgb c) {
        uint8_t* p = at(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

}  // namespace vizcrop_tool
