/*
 * Gives a photo and a raw file the same interface. The constructor decides by content which of the
 * two it has: a raw file is read frame by frame on demand, while a photo is decoded and converted
 * once and then kept. Whether m_raw is set tells the later calls which case applies.
 */
#include "InputSource.h"

#include "ImageIO.h"
#include "ToolError.h"

namespace vizcrop_tool {

InputSource::InputSource(const std::string& path, const std::optional<Size>& rawSize) {
    const FileKind kind = sniffFile(path);
    if (kind == FileKind::kOther) {
        if (!rawSize) {
            throw UsageError("'" + path +
                             "' is not a PNG or a JPEG; for a raw YUV 4:2:0 file (V before U) "
                             "give its frame size with --in-size WxH");
        }
        m_raw = std::make_unique<RawInput>(path, *rawSize);
        m_frameSize = m_pictureSize = *rawSize;
        return;
    }
    if (rawSize) {
        throw UsageError("--in-size is for raw YUV input only; '" + path + "' is a " +
                         (kind == FileKind::kPng ? "PNG" : "JPEG") + " with a size of its own");
    }
    m_photo = readPhoto(path);
    m_photoFrame = toNv21(m_photo);
    m_pictureSize = m_photo.size();
    m_frameSize = m_photoFrame.size;
}

void InputSource::readFrame(std::vector<uint8_t>* frame) {
    if (m_raw) {
        m_raw->readFrame(frame);
    } else {
        *frame = m_photoFrame.bytes;
    }
}

RgbImage InputSource::firstPicture(const std::vector<uint8_t>& firstFrame) const {
    // The kept photo still has its own size, without padding or a trip through NV21.
    return m_raw ? toRgb(firstFrame.data(), m_frameSize) : m_photo;
}

}  // namespace vizcrop_tool
