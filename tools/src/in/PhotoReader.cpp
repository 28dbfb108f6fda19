/*
 * Serves one decoded photo as a single-frame input: the NV21 frame is moved out by the first
 * next(), while picture() answers from the kept RGB.
 */
#include "in/PhotoReader.h"

namespace vizcrop_tool {

// The frame is converted from the member, not the moved-from parameter, so m_photo must stay
// declared before m_frame.
PhotoReader::PhotoReader(RgbImage photo, PhotoMetadata metadata, std::optional<PhotoOrigin> part)
    : m_photo(std::move(photo)),
      m_frame(toNv21(m_photo)),
      m_metadata(std::move(metadata)),
      m_part(part) {}

bool PhotoReader::next(std::vector<uint8_t>* frame) {
    if (m_done) return false;
    m_done = true;
    // The one frame is handed over, not copied.
    *frame = std::move(m_frame.bytes);
    return true;
}

RgbImage PhotoReader::picture(const std::vector<uint8_t>&) const { return m_photo; }

}  // namespace vizcrop_tool
