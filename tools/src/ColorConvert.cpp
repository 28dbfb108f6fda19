#include "ColorConvert.h"

#include <libyuv.h>

#include <algorithm>
#include <cstring>

namespace vizcrop_tool {
namespace {

RgbImage padToEven(const RgbImage& image) {
    RgbImage even(image.width + image.width % 2, image.height + image.height % 2);
    for (int y = 0; y < even.height; ++y) {
        const int sourceY = y < image.height ? y : image.height - 1;
        std::memcpy(even.at(0, y), image.at(0, sourceY), static_cast<size_t>(image.width) * 3);
        if (even.width != image.width) {
            std::memcpy(even.at(image.width, y), image.at(image.width - 1, sourceY), 3);
        }
    }
    return even;
}

}  // namespace

size_t nv21Bytes(Size size) { return static_cast<size_t>(size.width) * size.height * 3 / 2; }

Nv21Frame toNv21(const RgbImage& picture) {
    const bool odd = picture.width % 2 || picture.height % 2;
    const RgbImage padded = odd ? padToEven(picture) : RgbImage();
    const RgbImage& image = odd ? padded : picture;

    // libyuv's "RAW" is R, G, B in memory; its "ARGB" is B, G, R, A. The
    // picture goes through ARGB a strip of rows at a time (an even count,
    // so each strip holds whole chroma rows): a photo's whole ARGB copy
    // would be its largest buffer.
    constexpr int kStripRows = 64;
    std::vector<uint8_t> argb(static_cast<size_t>(image.width) * kStripRows * 4);
    Nv21Frame frame{image.size(), std::vector<uint8_t>(nv21Bytes(image.size()))};
    const size_t width = static_cast<size_t>(image.width);
    uint8_t* luma = frame.bytes.data();
    uint8_t* chroma = luma + width * image.height;
    for (int top = 0; top < image.height; top += kStripRows) {
        const int rows = std::min(kStripRows, image.height - top);
        libyuv::RAWToARGB(image.at(0, top), image.width * 3, argb.data(), image.width * 4,
                          image.width, rows);
        libyuv::ARGBToNV21(argb.data(), image.width * 4, luma + width * top, image.width,
                           chroma + width * (top / 2), image.width, image.width, rows);
    }
    return frame;
}

RgbImage toRgb(const uint8_t* nv21, Size size) {
    RgbImage image(size.width, size.height);
    const uint8_t* chroma = nv21 + static_cast<size_t>(size.width) * size.height;
    libyuv::NV21ToRAW(nv21, size.width, chroma, size.width, image.pixels.data(), size.width * 3,
                      size.width, size.height);
    return image;
}

}  // namespace vizcrop_tool
