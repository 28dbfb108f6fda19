/*
 * Decodes a TIFF held in memory into RGB over a background colour, and separately extracts its ICC
 * profile. Both entry points wrap the caller's bytes in a MemoryFile and open it through openTiff,
 * which hands libtiff the client procedures and message handlers. libtiff then pulls data through
 * those procedures, and the first error it reports lands in the same MemoryFile, where decodeTiff
 * finds the reason for its exception.
 */
#include "in/TiffDecode.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// The file in memory, as libtiff's client procedures read it.
struct MemoryFile {
    // Borrowed, not copied: the caller's vector must outlive the TIFF handle.
    const std::vector<uint8_t>* bytes;
    toff_t at = 0;
    std::string error;
};

tmsize_t readFile(thandle_t handle, void* to, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // A seek may leave the position past the end; stopping here keeps the subtraction below from
    // wrapping.
    if (size < 0 || file->at >= file->bytes->size()) return 0;
    const size_t count =
        std::min(static_cast<size_t>(size), static_cast<size_t>(file->bytes->size() - file->at));
    std::memcpy(to, file->bytes->data() + file->at, count);
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeFile(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t size = file->bytes->size();
    // With the position at 100, a move of -20 arrives as 2^64 - 20, and the unsigned sum wraps
    // round to 80.
    const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? size : 0;
    // Offsets are unsigned here; a seek back comes as a wrapped one.
    file->at = base + offset;
    return file->at;
}

int closeFile(thandle_t) { return 0; }

toff_t sizeOfFile(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }

// Returning 0 says that no mapping is available, which leaves readFile as the way to the data.
int mapFile(thandle_t, void**, toff_t*) { return 0; }

void unmapFile(thandle_t, void*, toff_t) {}

// libtiff's messages kept for the tool's own (the first error), warnings
// dropped: none reaches standard error by itself.
int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    // Returning 1 below marks the message as handled, so libtiff does not pass it on to its global
    // handler.
    if (file->error.empty()) {
        char text[300];
        std::vsnprintf(text, sizeof(text), format, args);
        file->error = std::string(module ? module : "libtiff") + ": " + text;
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// `file` serves as both the client handle and the handlers' user data, so it must stay at its
// address until the TIFF is closed. The options can be freed straight after opening because
// libtiff copies what it needs from them. The result is null when the open fails.
TiffFile openTiff(MemoryFile* file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, file);
    // "m": no memory mapping (the procedures above read from the bytes).
    TIFF* tiff = TIFFClientOpenExt("photo", "rm", file, readFile, writeFile, seekFile, closeFile,
                                   sizeOfFile, mapFile, unmapFile, options);
    TIFFOpenOptionsFree(options);
    return TiffFile(tiff);
}

}  // namespace

// The signatures contain a zero byte, hence memcmp over four bytes rather than a string
// comparison. They carry version 42, so a BigTIFF (version 43) does not match.
bool isTiffSignature(const std::vector<uint8_t>& head) {
    return head.size() >= 4 &&
           (std::memcmp(head.data(), "II*\0", 4) == 0 || std::memcmp(head.data(), "MM\0*", 4) == 0);
}

RgbImage decodeTiff(const std::vector<uint8_t>& bytes, const std::string& name,
                    uint32_t background) {
    // Declared before the handle so that it is destroyed after it: closing still calls back into
    // it.
    MemoryFile file{&bytes, 0, {}};
    const TiffFile tiff = openTiff(&file);
    const auto unreadable = [&](const std::string& why) {
        return FileError(
            name + " is not a readable TIFF: " + (why.empty() ? "truncated or corrupt" : why));
    };
    if (!tiff) throw unreadable(file.error);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // A missing tag leaves its 0 in place, so this catches absent dimensions as well as zero ones.
    if (width == 0 || height == 0) throw unreadable(file.error);
    // Checked before the raster is allocated, which takes 4 bytes for each pixel the header
    // claims.
    if (width > static_cast<uint32_t>(kMaxSide) || height > static_cast<uint32_t>(kMaxSide)) {
        throw FileError(name + " is a TIFF of " + std::to_string(width) + "x" +
                        std::to_string(height) + ", larger than vizcrop takes" + limitNote());
    }
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), why)) {
        throw FileError(name + " is a TIFF that vizcrop cannot read: " + why);
    }
    // ABGR words, alpha premultiplied (libtiff associates an unassociated one).
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The final 1 makes libtiff stop at the first error. A recorded error also rejects the picture
    // when the call itself reports success.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                   1) ||
        !file.error.empty()) {
        throw unreadable(file.error);
    }
    RgbImage image(static_cast<int>(width), static_cast<int>(height));
    const int under[3] = {static_cast<int>(background >> 16 & 0xFF),
                          static_cast<int>(background >> 8 & 0xFF),
                          static_cast<int>(background & 0xFF)};
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t pixel = raster[i];
        const int alpha = static_cast<int>(TIFFGetA(pixel));
        const int rgb[3] = {static_cast<int>(TIFFGetR(pixel)), static_cast<int>(TIFFGetG(pixel)),
                            static_cast<int>(TIFFGetB(pixel))};
        for (int c = 0; c < 3; ++c) {
            // The colour is already multiplied by alpha, so only the background is weighted,
            // rounded to nearest. A value of 100 with alpha 128 over 255 gives 100 + 127 = 227.
            // The clamp below catches a colour larger than its alpha allows: 200 there would give
            // 327.
            const int value = rgb[c] + (under[c] * (255 - alpha) + 127) / 255;
            image.pixels[i * 3 + c] = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
    }
    return image;
}

std::vector<uint8_t> tiffIccProfile(const std::vector<uint8_t>& bytes) {
    MemoryFile file{&bytes, 0, {}};
    const TiffFile tiff = openTiff(&file);
    if (!tiff) return {};
    uint32_t size = 0;
    void* profile = nullptr;
    // libtiff owns the memory `profile` points to and frees it on close, so the bytes are copied
    // out while the handle is still open.
    if (!TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &profile) || !profile) return {};
    const auto* from = static_cast<const uint8_t*>(profile);
    return std::vector<uint8_t>(from, from + size);
}

}  // namespace vizcrop_tool
