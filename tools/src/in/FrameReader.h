// Where the frames of a crop come from: a photo (one frame), a raw YUV 4:2:0
// semi-planar stream, or a Y4M stream, from a file or standard input. Every
// reader hands out frames as NV21 of frameSize(), one after the other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "in/ColourRange.h"
#include "in/PhotoMetadata.h"

namespace vizcrop_tool {

class FrameReader {
public:
    virtual ~FrameReader() = default;

    // The size of the frames handed to doFaceCrop. A photo with an odd side
    // is padded by one row or column to make it even.
    virtual Size frameSize() const = 0;
    // The size of the picture as the user gave it.
    virtual Size pictureSize() const { return frameSize(); }
    // How many frames there will be, or 0 when a stream does not say.
    virtual int frameCount() const { return 0; }
    // The frame rate as Y4M writes it ("30000:1001"), or empty when the
    // input has none.
    virtual std::string frameRate() const { return ""; }
    // The range the input said its frames are in (a Y4M XCOLORRANGE tag,
    // --range for raw frames); the frames handed out are limited range
    // whatever it says.
    virtual ColourRange statedRange() const { return ColourRange::kUnstated; }

    // Reads the next frame (NV21, frameSize()) into `frame`; false when the
    // input has ended, also when it ends in the middle of a frame (see
    // cutShort()), so every whole frame before is cropped. Throws a file
    // ToolError for a stream that cannot be read or is not what it says.
    virtual bool next(std::vector<uint8_t>* frame) = 0;
    // An RGB picture of `frame` (one this reader returned), of
    // pictureSize(), for the preview.
    virtual RgbImage picture(const std::vector<uint8_t>& frame) const;
    // What a photo says of itself (EXIF, colour profile); none for a stream.
    virtual PhotoMetadata metadata() const { return {}; }

    // After next() returned false: empty when the input ended between
    // frames, else what ended early, e.g. "'in.y4m' ended in the middle of
    // frame 10 (100 of 4608 bytes)". Frames are counted from 0.
    const std::string& cutShort() const { return m_cutShort; }

protected:
    void setCutShort(std::string what) { m_cutShort = std::move(what); }

private:
    std::string m_cutShort;
};

struct InputSettings {
    std::string path;               // "-" for standard input
    std::optional<Size> rawSize;    // --in-size: the input is raw
    uint32_t background = 0xFF000000u;  // laid under transparent pixels
    int jpegEighths = 8;  // a JPEG photo is decoded at this many eighths of its size
    ColourRange rawRange = ColourRange::kUnstated;  // --range, raw input only
};

// Opens the input, recognising a PNG, a JPEG or a Y4M stream by its first
// bytes and taking anything else as raw when --in-size is given. Throws a
// ToolError that says what is wrong. With `jpegNeeds` (the bounds of what
// the crop reads in the picture decoded at jpegEighths) a JPEG may be
// decoded in part: see decodePhoto and PhotoReader::partOrigin.
std::unique_ptr<FrameReader> openFrameReader(const InputSettings& settings,
                                             const ROIDATA* jpegNeeds = nullptr);

}  // namespace vizcrop_tool
