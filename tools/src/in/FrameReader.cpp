/*
 * Opens an input and picks the reader for it from its first 16 bytes, not from its name. Y4M and
 * raw streams are handed on, still open, to readers that take ownership of them; a photo is read
 * whole, decoded and turned upright here. The name matters only once the content is unrecognised
 * and no raw size was given, when it decides which error the user sees.
 */
#include "in/FrameReader.h"

#include <algorithm>
#include <cctype>

#include "ColorConvert.h"
#include "in/Orientation.h"
#include "in/PhotoDecode.h"
#include "in/PhotoReader.h"
#include "in/RawReader.h"
#include "ToolError.h"
#include "in/Y4mReader.h"

namespace vizcrop_tool {
namespace {

// Case is ignored, so "A.JPG" matches. A dot in a folder's name does no harm: "v1.2/frame" yields
// "2/frame", which matches nothing.
bool namedAsPhoto(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "png" || extension == "jpg" || extension == "jpeg" ||
           extension == "webp" || extension == "tif" || extension == "tiff";
}

}  // namespace

// Only a pointer is passed on, so `frame` must hold a full frame of frameSize().
RgbImage FrameReader::picture(const std::vector<uint8_t>& frame) const {
    return toRgb(frame.data(), frameSize());
}

std::unique_ptr<FrameReader> openFrameReader(const InputSettings& settings,
                                             const ROIDATA* jpegNeeds) {
    auto in = std::make_unique<InputStream>(settings.path);
    const std::vector<uint8_t> head = in->peek(16);
    const PhotoKind photo = photoKind(head);
    const bool y4m = isY4mSignature(head);
    // Signed content carries its own size, so a raw size beside it is refused rather than ignored.
    if ((photo != PhotoKind::kNone || y4m) && settings.rawSize) {
        throw UsageError("--in-size is for raw YUV input only; " + in->name() + " is a " +
                         (y4m ? "Y4M stream" : photoKindName(photo)) +
                         " with a size of its own");
    }
    if (y4m) return std::make_unique<Y4mReader>(std::move(in));
    if (photo != PhotoKind::kNone) {
        const std::string name = in->name();
        const std::vector<uint8_t> bytes = in->readAll();
        // Stays empty unless the decoder reports that it produced just a part of the JPEG; the
        // part's x and y then become the origin given to PhotoReader.
        std::optional<JpegPart> part;
        RgbImage picture =
            decodePhoto(bytes, name, settings.background, settings.jpegEighths,
                        jpegNeeds, &part);
        // Read from the file's bytes, since the decoded picture holds pixels alone.
        PhotoMetadata metadata = readPhotoMetadata(bytes);
        // A JPEG is turned upright as it is decoded; a PNG or WebP by the
        // EXIF block it carries.
        if (photo != PhotoKind::kJpeg && !metadata.exif.empty()) {
            picture = upright(picture, exifBlockOrientation(metadata.exif));
        }
        return std::make_unique<PhotoReader>(std::move(picture), std::move(metadata),
                                             part ? std::optional<PhotoOrigin>({part->x, part->y})
                                                  : std::nullopt);
    }
    // Tested before the empty check, so with a raw size given even an empty input goes to
    // RawReader.
    if (settings.rawSize) return std::make_unique<RawReader>(std::move(in), *settings.rawSize, settings.rawRange);
    if (head.empty()) throw FileError(in->name() + " is empty");
    // A name that promises a photo makes this a broken file, not a missing flag.
    if (namedAsPhoto(settings.path)) {
        // A file error, exit code 1: unrecognised bytes in "a.jpg" end here, while those in
        // "a.yuv" reach the usage error below, exit code 2.
        throw FileError(in->name() +
                        " is not a PNG or a JPEG (nor a WebP or a TIFF), whatever its name says");
    }
    throw UsageError(in->name() +
                     " is not a PNG, a JPEG, a WebP, a TIFF or a Y4M stream; for raw YUV 4:2:0 "
                     "(V before U) give its frame size with --in-size WxH");
}

}  // namespace vizcrop_tool
