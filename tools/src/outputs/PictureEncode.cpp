/*
 * Turns an RGB picture, three bytes a pixel without padding between rows, into a PNG, JPEG or WebP
 * file held in memory. PNG metadata is handed to libpng during writing; JPEG and WebP pictures are
 * compressed first and have their metadata put in afterwards. A failure reported by a library ends
 * as a FileError, thrown once that library's objects and buffers are released.
 */
#include "outputs/PictureEncode.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Serves as both libpng's I/O pointer and its error pointer, so the callbacks reach the caller's
// vector and can leave a message for encodePng.
struct PngOutput {
    std::vector<uint8_t>* bytes;
    char message[200];
};

void appendPng(png_structp png, png_bytep data, png_size_t size) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    output->bytes->insert(output->bytes->end(), data, data + size);
}

// Memory needs no flushing, but a null callback would make libpng fall back to its own, which
// expects a stdio FILE.
void flushPng(png_structp) {}

// An error handler must not return to libpng, so this keeps the message, cut to fit, and jumps to
// the setjmp in writePng.
void pngFailed(png_structp png, png_const_charp message) {
    auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof(output->message), "%s", message);
    png_longjmp(png, 1);
}

// A profile libpng finds fault with is left out with the warning, unseen.
void pngWarned(png_structp, png_const_charp) {}

// libpng's jump leaves no C++ object behind: everything with a destructor
// belongs to the caller.
bool writePng(const RgbImage& image, const PhotoMetadata& metadata, PngOutput* output) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, output, pngFailed, pngWarned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in the libpng calls below comes back here with setjmp returning nonzero, so one
    // cleanup serves them all.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, output, appendPng, flushPng);
    // Benign errors become warnings, so metadata libpng dislikes does not cost the whole picture.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!metadata.icc.empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata.icc.data(),
                     static_cast<png_uint_32>(metadata.icc.size()));
    }
    // Asks what libpng kept, not what was given, so a picture whose profile was rejected is marked
    // sRGB too.
    if (!png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    if (!metadata.exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size()),
                       const_cast<png_bytep>(metadata.exif.data()));
    }
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // The cast comes first so the product is not computed in int: row 20000 of a picture 40000
        // wide starts at byte 2,400,000,000, beyond a 32-bit int.
        png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * image.width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void appendSegment(std::vector<uint8_t>* out, uint8_t type, const uint8_t* head, size_t headSize,
                   const uint8_t* body, size_t bodySize) {
    // The length counts its own two bytes but not the marker, high byte first: a head of 6 and a
    // body of 100 give 108, written 00 6C. Callers keep head and body within 65533 bytes together,
    // so it fits 16 bits.
    const size_t length = 2 + headSize + bodySize;
    out->insert(out->end(),
                {0xFF, type, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out->insert(out->end(), head, head + headSize);
    out->insert(out->end(), body, body + bodySize);
}

// The metadata segments put into TurboJPEG's file after its JFIF segment
// (or right after the start marker, where it wrote none).
std::vector<uint8_t> withMetadata(const unsigned char* jpeg, size_t size,
                                  const PhotoMetadata& metadata) {
    constexpr size_t kMostSegment = 65533;  // a segment's length counts itself
    // Two bytes skip the start marker. A JFIF segment of length 16 moves the split to 4 + 16 = 20,
    // just past its end.
    size_t split = 2;
    if (size >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        split = 4 + (size_t{jpeg[4]} << 8 | jpeg[5]);
    // A length reaching beyond the data falls back to the start marker, keeping the copies in
    // range.
    if (split > size) split = 2;
    std::vector<uint8_t> out(jpeg, jpeg + split);
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!metadata.exif.empty() && sizeof(kExif) + metadata.exif.size() <= kMostSegment) {
        appendSegment(&out, 0xE1, kExif, sizeof(kExif), metadata.exif.data(), metadata.exif.size());
    }
    const size_t chunk = kMostSegment - 14;
    // Rounds up: with 65519 bytes a chunk, a profile of 100000 takes two, the second holding
    // 34481. An empty profile takes none. The chunk's number, from 1, and the count have one byte
    // each in the head, so a profile needing over 255 is left out whole.
    const size_t chunks = (metadata.icc.size() + chunk - 1) / chunk;
    if (chunks > 0 && chunks <= 255) {
        for (size_t i = 0; i < chunks; ++i) {
            uint8_t head[14] = {'I',
                                'C',
                                'C',
                                '_',
                                'P',
                                'R',
                                'O',
                                'F',
                                'I',
                                'L',
                                'E',
                                0,
                                static_cast<uint8_t>(i + 1),
                                static_cast<uint8_t>(chunks)};
            const size_t from = i * chunk;
            appendSegment(&out, 0xE2, head, sizeof(head), metadata.icc.data() + from,
                          std::min(chunk, metadata.icc.size() - from));
        }
    }
    out.insert(out.end(), jpeg + split, jpeg + size);
    return out;
}

}  // namespace

std::vector<uint8_t> encodePng(const RgbImage& image, const PhotoMetadata& metadata) {
    std::vector<uint8_t> bytes;
    // The first message stands when writePng fails before pngFailed has stored another.
    PngOutput output{&bytes, "out of memory"};
    if (!writePng(image, metadata, &output)) {
        throw FileError(std::string("cannot encode a PNG: ") + output.message);
    }
    return bytes;
}

std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality, JpegChroma chroma,
                                const PhotoMetadata& metadata) {
    tjhandle encoder = tjInitCompress();
    if (!encoder) throw FileError("cannot start the JPEG encoder");
    // Starting from null makes TurboJPEG allocate the buffer itself, to be released with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(
        encoder, image.pixels.data(), image.width, image.width * 3, image.height, TJPF_RGB, &jpeg,
        &size, chroma == JpegChroma::k444 ? TJSAMP_444 : TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    // Copied now, because the encoder that holds the text is destroyed before the throw.
    const std::string message = failed ? tjGetErrorStr2(encoder) : "";
    std::vector<uint8_t> bytes;
    if (!failed) bytes = withMetadata(jpeg, size, metadata);
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed) throw FileError("cannot encode a JPEG: " + message);
    return bytes;
}

std::vector<uint8_t> encodeWebp(const RgbImage& image, int quality, const PhotoMetadata& metadata) {
    uint8_t* webp = nullptr;
    const int stride = image.width * 3;
    const size_t size =
        quality >= 100
            ? WebPEncodeLosslessRGB(image.pixels.data(), image.width, image.height, stride, &webp)
            : WebPEncodeRGB(image.pixels.data(), image.width, image.height, stride,
                            static_cast<float>(quality), &webp);
    // Both encoders report failure as a size of 0.
    if (size == 0) {
        WebPFree(webp);
        throw FileError("cannot encode a WebP of " + toString(image.size()));
    }
    std::vector<uint8_t> bytes(webp, webp + size);
    WebPFree(webp);
    if (metadata.empty()) return bytes;
    // The metadata chunks make it an extended file, which libwebpmux lays out.
    const WebPData picture{bytes.data(), bytes.size()};
    // The 0 asks for no copy, so the mux refers to `bytes`, which must stay unchanged until
    // WebPMuxAssemble has built its own buffer. The chunks below borrow the metadata in the same
    // way.
    WebPMux* mux = WebPMuxCreate(&picture, 0);
    bool ok = mux != nullptr;
    if (ok && !metadata.icc.empty()) {
        const WebPData icc{metadata.icc.data(), metadata.icc.size()};
        ok = WebPMuxSetChunk(mux, "ICCP", &icc, 0) == WEBP_MUX_OK;
    }
    if (ok && !metadata.exif.empty()) {
        const WebPData exif{metadata.exif.data(), metadata.exif.size()};
        ok = WebPMuxSetChunk(mux, "EXIF", &exif, 0) == WEBP_MUX_OK;
    }
    WebPData assembled;
    // Done even after a failed step, so that WebPDataClear has a valid empty value when assembly
    // is skipped.
    WebPDataInit(&assembled);
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    if (ok) bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    if (!ok) throw FileError("cannot add the photo's metadata to a WebP");
    return bytes;
}

}  // namespace vizcrop_tool
