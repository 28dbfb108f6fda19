/*
 * Cuts a byte stream into NV21 frames of one given size. The constructor checks the size and, when
 * the stream's length is known, that it divides into whole frames. Each next() then reads one
 * frame and rescales full-range samples to limited range in place.
 */
#include "in/RawReader.h"

#include "ColorConvert.h"
#include "ToolError.h"

namespace vizcrop_tool {

RawReader::RawReader(std::unique_ptr<InputStream> in, Size frameSize, ColourRange range)
    : m_in(std::move(in)), m_size(frameSize), m_frameBytes(nv21Bytes(frameSize)), m_range(range) {
    if (frameSize.width % 2 || frameSize.height % 2) {
        throw UsageError("--in-size " + toString(frameSize) +
                         ": raw YUV 4:2:0 frames need an even width and height");
    }
    // A stream of unknown length leaves m_frames at 0; a partial last frame then shows up only in
    // next().
    if (!m_in->length()) return;
    const uint64_t length = *m_in->length();
    // A 4x2 frame takes 12 bytes, so 36 bytes give 3 frames and 30 are refused.
    if (length == 0 || length % m_frameBytes != 0) {
        throw FileError(m_in->name() + " holds " + std::to_string(length) +
                        " bytes, which is not a whole number of " + toString(frameSize) +
                        " frames (" + std::to_string(m_frameBytes) +
                        " bytes each, width x height x 1.5); check --in-size");
    }
    m_frames = static_cast<int>(length / m_frameBytes);
}

bool RawReader::next(std::vector<uint8_t>* frame) {
    // Read before anything of the frame's size is allocated: --in-size is
    // believed only as far as the data goes.
    const size_t got = m_in->readGrowing(frame, m_frameBytes);
    if (got == 0) return false;
    if (got < m_frameBytes) {
        setCutShort(m_in->name() + " ended in the middle of frame " + std::to_string(m_read) +
                    " (" + std::to_string(got) + " of its " + std::to_string(m_frameBytes) +
                    " bytes, a " + toString(m_size) + " frame); check --in-size");
        return false;
    }
    if (m_range == ColourRange::kFull) {
        // Luma fills the first width x height bytes and chroma the remaining third, each with its
        // own scaling.
        const size_t luma = static_cast<size_t>(m_size.width) * m_size.height;
        fullToLimitedLuma(frame->data(), luma);
        fullToLimitedChroma(frame->data() + luma, m_frameBytes - luma);
    }
    ++m_read;
    return true;
}

}  // namespace vizcrop_tool
