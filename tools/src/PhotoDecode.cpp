/*
 * Turns the bytes of a whole PNG or JPEG file into an RGB image. decodePhoto picks the decoder by
 * the leading bytes as photoKind reads them, so a file's name plays no part except in messages.
 * The PNG path blends transparency over the background colour; the JPEG path can shrink while it
 * decodes, and turns the picture upright last. Each failure leaves as a FileError, with the
 * decoder's own state released on the way out.
 */
#include "PhotoDecode.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>

#include "Orientation.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

RgbImage decodePng(const std::vector<uint8_t>& bytes, const std::string& name,
                   uint32_t background) {
    // libpng wants the struct zeroed and its version set before the header is read.
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        throw FileError(name + " is not a readable PNG: " + png.message);
    }
    png.format = PNG_FORMAT_RGB;
    // Keeps width x height x 3 bytes within a 32-bit int. At height 10000 the widest accepted
    // picture is 2147483647 / 3 / 10000 = 71582 pixels. A height of 0 is divided as 1.
    if (png.width > 0x7FFF'FFFFu / 3 / (png.height ? png.height : 1)) {
        // The header read succeeded, so libpng still holds state that must be released before the
        // throw.
        png_image_free(&png);
        throw FileError(name + " is too large to load");
    }
    RgbImage image(static_cast<int>(png.width), static_cast<int>(png.height));
    // With an RGB format and a background colour, libpng composites any
    // alpha over it.
    png_color under{static_cast<png_byte>(background >> 16), static_cast<png_byte>(background >> 8),
                    static_cast<png_byte>(background)};
    // A row stride of 0 means rows packed without padding, 3 bytes a pixel here. On success libpng
    // has released its state itself, so the return below needs no png_image_free.
    if (!png_image_finish_read(&png, &under, image.pixels.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw FileError(name + " is not a readable PNG: " + message);
    }
    return image;
}

// Owns one TurboJPEG handle, so the throws in decodeJpeg cannot leak it. Copying is deleted
// because two owners would destroy the same handle twice. The handle is null when TurboJPEG could
// not start, which the caller must check.
class JpegDecoder {
public:
    JpegDecoder() : m_handle(tjInitDecompress()) {}
    ~JpegDecoder() {
        if (m_handle) tjDestroy(m_handle);
    }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    tjhandle get() const { return m_handle; }

private:
    tjhandle m_handle;
};

RgbImage decodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name, int eighths) {
    JpegDecoder decoder;
    if (!decoder.get()) throw FileError("cannot start the JPEG decoder");
    // TurboJPEG takes the data as non-const on older versions.
    unsigned char* data = const_cast<unsigned char*>(bytes.data());
    const unsigned long size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, size, &width, &height, &subsampling,
                            &colorspace) != 0) {
        throw FileError(name + " is not a readable JPEG: " + tjGetErrorStr2(decoder.get()));
    }
    const tjscalingfactor scale{eighths, 8};
    // TJSCALED rounds up: a width of 1001 at 4 eighths becomes (1001 x 4 + 7) / 8 = 501. The
    // buffer and the decode call must both use these scaled sizes.
    width = TJSCALED(width, scale);
    height = TJSCALED(height, scale);
    RgbImage image(width, height);
    // A warning counts as failure too: libjpeg only warns about a file that
    // ends early ("Premature end of JPEG file") and fills the rest grey.
    if (tjDecompress2(decoder.get(), data, size, image.pixels.data(), width, width * 3, height,
                      TJPF_RGB, TJFLAG_ACCURATEDCT) != 0) {
        throw FileError(name + " is not a readable JPEG (truncated or corrupt): " +
                        tjGetErrorStr2(decoder.get()));
    }
    // Turning comes after the decode because width and height above are those of the picture as
    // stored, which a quarter turn swaps.
    return upright(image, exifOrientation(bytes));
}

}  // namespace

PhotoKind photoKind(const std::vector<uint8_t>& head) {
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested before the bytes, so an empty or very short input falls through to
    // kNone.
    if (head.size() >= 8 && std::memcmp(head.data(), kPngSignature, 8) == 0) return PhotoKind::kPng;
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return PhotoKind::kJpeg;
    }
    return PhotoKind::kNone;
}

RgbImage decodePhoto(const std::vector<uint8_t>& bytes, const std::string& name,
                     uint32_t background, int jpegEighths) {
    switch (photoKind(bytes)) {
        case PhotoKind::kPng:
            return decodePng(bytes, name, background);
        case PhotoKind::kJpeg:
            return decodeJpeg(bytes, name, jpegEighths);
        case PhotoKind::kNone:
            break;
    }
    throw FileError(name + " is neither a PNG nor a JPEG");
}

}  // namespace vizcrop_tool
