/*
 * Loads photos into packed RGB and writes RGB pictures as PNG. A photo's first bytes choose the
 * decoder, whatever its name says, and the decoder gives the size before the pixel buffer is
 * allocated. Saving goes either straight to the given path or through a temporary file that
 * replaces the path only after the whole picture is written. Failures leave as exceptions, so a
 * caller never gets a picture from a failed read.
 */
#include "ImageIO.h"

#include <png.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "OutputFiles.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

void checkReadable(const std::string& path) {
    std::error_code error;
    // With the error code overload a missing path does not throw but counts as no folder, so the
    // open that follows reports the real reason.
    if (std::filesystem::is_directory(path, error)) {
        throw FileError(quoted(path) + " is a folder, not an image file");
    }
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
    checkReadable(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("cannot open " + quoted(path) + ": " + std::strerror(errno));
    // The extra parentheses round the first argument keep this from being parsed as the
    // declaration of a function.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError("cannot read " + quoted(path) + ": " + std::strerror(errno));
    return bytes;
}

RgbImage readPng(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        throw FileError(quoted(path) + " is not a readable PNG: " + png.message);
    }
    png.format = PNG_FORMAT_RGB;
    // Keeps width * height * 3 within a signed 32-bit int. At a height of 30000 the widest picture
    // allowed is 2147483647 / 3 / 30000 = 23860 pixels. A height of 0 is replaced by 1 to avoid
    // dividing by zero.
    if (png.width > 0x7FFF'FFFFu / 3 / (png.height ? png.height : 1)) {
        png_image_free(&png);
        throw FileError(quoted(path) + " is too large to load");
    }
    RgbImage image(static_cast<int>(png.width), static_cast<int>(png.height));
    png_color black{0, 0, 0};
    // The colour given here is what libpng lays under transparent pixels, because the RGB format
    // has no alpha. A row stride of 0 means packed rows, as RgbImage stores them.
    if (!png_image_finish_read(&png, &black, image.pixels.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw FileError(quoted(path) + " is not a readable PNG: " + message);
    }
    return image;
}

// Owns the decoder handle, so it is released on each way out of readJpeg, exceptions included.
// Copying is off because two owners would destroy the same handle twice.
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

RgbImage readJpeg(const std::string& path) {
    std::vector<unsigned char> bytes = readWholeFile(path);
    JpegDecoder decoder;
    if (!decoder.get()) throw FileError("cannot start the JPEG decoder");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &subsampling, &colorspace) != 0) {
        throw FileError(quoted(path) + " is not a readable JPEG: " + tjGetErrorStr2(decoder.get()));
    }
    RgbImage image(width, height);
    // A nonzero result is an error only when its code is TJERR_FATAL; after a mere warning the
    // decoded picture is kept.
    if (tjDecompress2(decoder.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      image.pixels.data(), width, width * 3, height, TJPF_RGB,
                      TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(decoder.get()) == TJERR_FATAL) {
        throw FileError(quoted(path) + " is not a readable JPEG: " + tjGetErrorStr2(decoder.get()));
    }
    return image;
}

// Writes to `file`; messages name `shownAs`.
void writePngAs(const std::string& file, const std::string& shownAs, const RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // The first 0 says the samples are 8-bit already, the second that rows are packed.
    if (!png_image_write_to_file(&png, file.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw FileError("cannot write " + quoted(shownAs) + ": " + message);
    }
}

}  // namespace

FileKind sniffFile(const std::string& path) {
    checkReadable(path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw FileError("cannot open " + quoted(path) + ": " + std::strerror(errno));
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    if (got == 0) throw FileError(quoted(path) + " is empty");
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A file shorter than 8 bytes cannot match as a PNG, while 3 bytes are enough to tell a JPEG.
    if (got == 8 && std::memcmp(head, kPngSignature, 8) == 0) return FileKind::kPng;
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileKind::kJpeg;
    return FileKind::kOther;
}

RgbImage readPhoto(const std::string& path) {
    switch (sniffFile(path)) {
        case FileKind::kPng:
            return readPng(path);
        case FileKind::kJpeg:
            return readJpeg(path);
        case FileKind::kOther:
            break;
    }
    throw FileError(quoted(path) + " is neither a PNG nor a JPEG");
}

void writePng(const std::string& path, const RgbImage& image) { writePngAs(path, path, image); }

// If writing throws, commit() is not reached, so `path` is not replaced. Messages name `path`,
// since the temporary name would mean nothing to the user.
void savePng(const std::string& path, const RgbImage& image) {
    PendingFile file(path);
    writePngAs(file.temporaryPath(), path, image);
    file.commit();
}

}  // namespace vizcrop_tool
