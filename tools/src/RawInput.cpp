/*
 * Checks a raw file's length against the frame size when opened, then hands out its frames in file
 * order. The stream's position carries over between readFrame calls, so frameCount tells the
 * caller how many calls can succeed.
 */
#include "RawInput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ColorConvert.h"
#include "ToolError.h"

namespace vizcrop_tool {

RawInput::RawInput(const std::string& path, Size frameSize)
    : m_path(path), m_size(frameSize), m_frameBytes(nv21Bytes(frameSize)), m_frames(0) {
    // Each chroma sample pair covers 2x2 pixels, so an odd side would leave a partial block.
    if (frameSize.width % 2 || frameSize.height % 2) {
        throw UsageError("--in-size " + toString(frameSize) +
                         ": raw YUV 4:2:0 frames need an even width and height");
    }
    m_in.open(path, std::ios::binary);
    if (!m_in) throw FileError("cannot open '" + path + "': " + std::strerror(errno));
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(path, error);
    if (error) throw FileError("cannot read '" + path + "': " + error.message());
    // An empty file is refused too, so frameCount is not 0 for want of data. At 640x480 a frame is
    // 460800 bytes: 921600 bytes make 2 frames, 921601 are refused.
    if (length == 0 || length % m_frameBytes != 0) {
        throw FileError("'" + path + "' holds " + std::to_string(length) +
                        " bytes, which is not a whole number of " + toString(frameSize) +
                        " frames (" + std::to_string(m_frameBytes) +
                        " bytes each, width x height x 1.5); check --in-size");
    }
    m_frames = static_cast<int>(length / m_frameBytes);
}

void RawInput::readFrame(std::vector<uint8_t>* frame) {
    frame->resize(m_frameBytes);
    // read() fails when fewer bytes arrive than asked for, so a file that shrank, or a call past
    // the last frame, throws here.
    if (!m_in.read(reinterpret_cast<char*>(frame->data()),
                   static_cast<std::streamsize>(m_frameBytes))) {
        throw FileError("cannot read '" + m_path + "': it ended early");
    }
}

}  // namespace vizcrop_tool
