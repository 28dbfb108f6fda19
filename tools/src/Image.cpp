/*
 * Allocates a packed RGB picture and fills it with one colour, three bytes at a time.
 */
#include "Image.h"

namespace vizcrop_tool {

RgbImage::RgbImage(int w, int h, Rgb fill) : width(w), height(h) {
    pixels.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
    }
}

}  // namespace vizcrop_tool
