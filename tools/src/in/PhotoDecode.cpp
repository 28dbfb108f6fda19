#include "in/PhotoDecode.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>

#include "in/AddressSpace.h"
#include "in/JpegMarkers.h"
#include "in/Orientation.h"
#include "in/TiffDecode.h"
#include "in/WebpDecode.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// A header's size checked before anything of that size is allocated.
void checkPhotoSize(const std::string& name, const char* kind, uint64_t width, uint64_t height) {
    if (width > static_cast<uint64_t>(kMaxSide) || height > static_cast<uint64_t>(kMaxSide)) {
        throw FileError(name + " is a " + kind + " of " + std::to_string(width) + "x" +
                        std::to_string(height) + ", larger than vizcrop takes" + limitNote());
    }
}

// What a photo's pixel costs in address space from its decode to its crop:
// its RGB picture (3 bytes), the NV21 frame made of it (1.5), the GPU's
// copies of that frame and its conversions (Mesa's llvmpipe keeps them in
// the process). A 16384x16384 PNG cropped to 64x64 held 2.7 GB at its peak,
// about 10 bytes a pixel; CMYK JPEGs hold 4 bytes more for their inks.
constexpr uint64_t kBytesPerPhotoPixel = 10;

std::string gigabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f GB", bytes / 1e9);
    return text;
}

// A photo too big for the address space left is refused before it is
// decoded: an allocation that fails inside the GPU's set-up would not come
// back as an error but end the process.
void checkRoomFor(const std::string& name, const char* kind, int width, int height,
                  uint64_t extraPerPixel) {
    const uint64_t pixels = uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height);
    const uint64_t needed = pixels * (kBytesPerPhotoPixel + extraPerPixel);
    const uint64_t left = addressSpaceForPhotos();
    if (needed > left) {
        throw FileError(name + " is a " + kind + " of " + std::to_string(width) + "x" +
                        std::to_string(height) + ": decoding and cropping it takes about " +
                        gigabytes(needed) + ", more than the " + gigabytes(left) +
                        " of address space left for it (ulimit -v)");
    }
}

// A header that claims more picture than the file can hold.
ToolError tooFewBytes(const std::string& name, const char* kind, size_t bytes, Size claimed) {
    return FileError(name + " is not a readable " + kind + ": its header claims " +
                     toString(claimed) + " pixels, which its " + std::to_string(bytes) +
                     " bytes cannot hold (truncated or corrupt)");
}

// Deflate packs at most 1032 bytes into one (a 258-byte match in two bits).
constexpr uint64_t kDeflateMostRatio = 1032;

RgbImage decodePng(const std::vector<uint8_t>& bytes, const std::string& name,
                   uint32_t background) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        throw FileError(name + " is not a readable PNG: " + png.message);
    }
    // Nothing of the picture's size is allocated before its header is
    // checked against the limit and against the bytes there: its rows, at
    // one bit a pixel and one filter byte a row, deflated as far as deflate
    // goes, still need this many.
    try {
        checkPhotoSize(name, "PNG", png.width, png.height);
        const uint64_t leastRows = uint64_t{png.height} * (1 + (uint64_t{png.width} + 7) / 8);
        if (uint64_t{bytes.size()} * kDeflateMostRatio < leastRows) {
            throw tooFewBytes(name, "PNG", bytes.size(),
                              {static_cast<int>(png.width), static_cast<int>(png.height)});
        }
        checkRoomFor(name, "PNG", static_cast<int>(png.width), static_cast<int>(png.height), 0);
    } catch (...) {
        png_image_free(&png);
        throw;
    }
    png.format = PNG_FORMAT_RGB;
    // A 16-bit PNG without a colour-space chunk holds sRGB values, as
    // viewers show it; libpng's simplified reader would take them as linear
    // light otherwise, and brighten the picture.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    RgbImage image(static_cast<int>(png.width), static_cast<int>(png.height));
    // With an RGB format and a background colour, libpng composites any
    // alpha over it.
    png_color under{static_cast<png_byte>(background >> 16), static_cast<png_byte>(background >> 8),
                    static_cast<png_byte>(background)};
    if (!png_image_finish_read(&png, &under, image.pixels.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw FileError(name + " is not a readable PNG: " + message);
    }
    return image;
}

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

// CMYK samples (4 bytes a pixel) to RGB, without a colour profile: each of
// red, green and blue is what its ink and the black leave of white, as
// ImageMagick converts them. `inverted`: stored as Adobe stores them, 255
// for no ink.
void cmykToRgb(const std::vector<uint8_t>& cmyk, bool inverted, RgbImage* image) {
    uint8_t* out = image->pixels.data();
    for (size_t i = 0; i < cmyk.size(); i += 4, out += 3) {
        const int white = inverted ? cmyk[i + 3] : 255 - cmyk[i + 3];
        for (int c = 0; c < 3; ++c) {
            const int left = inverted ? cmyk[i + c] : 255 - cmyk[i + c];
            out[c] = static_cast<uint8_t>((left * white + 127) / 255);
        }
    }
}

RgbImage decodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name, int eighths,
                    const ROIDATA* needs, std::optional<JpegPart>* decodedPart) {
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
    checkPhotoSize(name, "JPEG", static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    const JpegMarkers markers = readJpegMarkers(bytes);
    // Huffman coding spends at least one bit on every 8x8 block of a
    // component, one subsampled at most 4 times each way (32x32 pixels a
    // block) included; arithmetic coding has no such floor.
    const uint64_t leastBlocks = (uint64_t{static_cast<unsigned>(width)} + 31) / 32 *
                                 ((uint64_t{static_cast<unsigned>(height)} + 31) / 32);
    if (!markers.arithmetic && uint64_t{bytes.size()} * 8 < leastBlocks) {
        throw tooFewBytes(name, "JPEG", bytes.size(), {width, height});
    }
    // Checked at the size the file claims; decoded at the scale asked for.
    const tjscalingfactor scale{eighths, 8};
    width = TJSCALED(width, scale);
    height = TJSCALED(height, scale);
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    if (decodedPart) decodedPart->reset();
    if (needs && !cmyk && exifOrientation(bytes) <= 1 && inside(*needs, {width, height})) {
        const JpegPart part = jpegPartFor(*needs, {width, height});
        checkRoomFor(name, "JPEG", part.width, part.height, 0);
        RgbImage image;
        if (decodeJpegPart(bytes, name, eighths, part, &image)) {
            if (decodedPart) *decodedPart = part;
            return image;
        }
    }
    checkRoomFor(name, "JPEG", width, height, cmyk ? 4 : 0);
    RgbImage image(width, height);
    // TurboJPEG gives CMYK and YCCK pictures as CMYK only, to be turned into
    // RGB here.
    std::vector<uint8_t> inks(cmyk ? static_cast<size_t>(width) * height * 4 : 0);
    // A warning counts as failure too: libjpeg only warns about a file that
    // ends early ("Premature end of JPEG file") and fills the rest grey.
    // A progressive JPEG is held to TurboJPEG's limit of scans (500): each
    // scan may go over every block of the picture again, so a small file of
    // thousands of scans would take minutes.
    const int flags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;
    const int failed =
        cmyk ? tjDecompress2(decoder.get(), data, size, inks.data(), width, width * 4, height,
                             TJPF_CMYK, flags)
             : tjDecompress2(decoder.get(), data, size, image.pixels.data(), width, width * 3,
                             height, TJPF_RGB, flags);
    if (failed != 0) {
        const std::string message = tjGetErrorStr2(decoder.get());
        if (message.find("scans") != std::string::npos) {
            throw FileError(name + " is not a JPEG vizcrop reads: " + message);
        }
        throw FileError(name + " is not a readable JPEG (truncated or corrupt): " +
                        tjGetErrorStr2(decoder.get()));
    }
    if (cmyk) cmykToRgb(inks, markers.adobe, &image);
    // A picture stored upright is handed over as it is, not copied.
    const int orientation = exifOrientation(bytes);
    if (orientation <= 1 || orientation > 8) return image;
    return upright(image, orientation);
}

}  // namespace

PhotoKind photoKind(const std::vector<uint8_t>& head) {
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 8 && std::memcmp(head.data(), kPngSignature, 8) == 0) return PhotoKind::kPng;
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return PhotoKind::kJpeg;
    }
    if (isWebpSignature(head)) return PhotoKind::kWebp;
    if (isTiffSignature(head)) return PhotoKind::kTiff;
    return PhotoKind::kNone;
}

const char* photoKindName(PhotoKind kind) {
    switch (kind) {
        case PhotoKind::kPng:
            return "PNG";
        case PhotoKind::kJpeg:
            return "JPEG";
        case PhotoKind::kWebp:
            return "WebP";
        case PhotoKind::kTiff:
            return "TIFF";
        case PhotoKind::kNone:
            break;
    }
    return "photo";
}

RgbImage decodePhoto(const std::vector<uint8_t>& bytes, const std::string& name,
                     uint32_t background, int jpegEighths, const ROIDATA* jpegNeeds,
                     std::optional<JpegPart>* jpegPart) {
    switch (photoKind(bytes)) {
        case PhotoKind::kPng:
            return decodePng(bytes, name, background);
        case PhotoKind::kJpeg:
            return decodeJpeg(bytes, name, jpegEighths, jpegNeeds, jpegPart);
        case PhotoKind::kWebp:
            return decodeWebp(bytes, name, background);
        case PhotoKind::kTiff:
            return decodeTiff(bytes, name, background);
        case PhotoKind::kNone:
            break;
    }
    throw FileError(name + " is not a PNG, a JPEG, a WebP or a TIFF");
}

}  // namespace vizcrop_tool
