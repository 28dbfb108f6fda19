/*
 * Encodes a packed RGB image into a byte vector, as PNG or as JPEG. Both functions report a
 * library failure as a FileError carrying the library's own message.
 */
#include "out/PictureEncode.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>

#include "ToolError.h"

namespace vizcrop_tool {

std::vector<uint8_t> encodePng(const RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    // libpng refuses a png_image whose version field is not set to this value.
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
        // `size` now holds the bytes needed. The row stride of 0 in both calls means rows without
        // padding.
        std::vector<uint8_t> bytes(size);
        if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0,
                                      nullptr)) {
            bytes.resize(size);
            return bytes;
        }
    }
    const std::string message = png.message;
    png_image_free(&png);
    throw FileError("cannot encode a PNG: " + message);
}

std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality) {
    tjhandle encoder = tjInitCompress();
    if (!encoder) throw FileError("cannot start the JPEG encoder");
    // A null buffer with size 0 lets libjpeg-turbo allocate the output itself, which is why tjFree
    // must release it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The pitch is three bytes a pixel, so a row 640 pixels wide takes 1920 bytes.
    const int failed = tjCompress2(encoder, image.pixels.data(), image.width, image.width * 3,
                                   image.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality,
                                   TJFLAG_ACCURATEDCT);
    // The text is copied now because it belongs to the encoder, which is destroyed before the
    // throw.
    const std::string message = failed ? tjGetErrorStr2(encoder) : "";
    std::vector<uint8_t> bytes;
    if (!failed) bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed) throw FileError("cannot encode a JPEG: " + message);
    return bytes;
}

}  // namespace vizcrop_tool
