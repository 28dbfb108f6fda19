/*
 * Runs the detector on frames whose index is a multiple of the interval and hands out the latest
 * non-empty layout for the others.
 */
#include "FaceTracker.h"

#include <cstdio>

namespace vizcrop_tool {

FaceTracker::FaceTracker(const LayoutSettings& layout, Size frame, int detectEvery, int detectSide,
                         bool verbose)
    : m_layout(layout),
      m_every(detectEvery),
      m_verbose(verbose),
      m_detector(frame, detectSide),
      m_current(std::make_shared<const std::vector<RectPair>>()) {
    m_layout.grid = true;
}

RectList FaceTracker::forFrame(int index, const uint8_t* frame) {
    // The interval must not be 0, as it is the divisor here.
    if (index % m_every != 0) return m_current;
    std::vector<RectSpec> faces;
    for (const ROIDATA& face : m_detector.find(frame)) faces.push_back({face, false, {}});
    if (m_verbose) {
        std::fprintf(stderr, "vizcrop: frame %d: %zu face%s found\n", index, faces.size(),
                     faces.size() == 1 ? "" : "s");
    }
    // When no face is found the previous rectangles stay; otherwise a new list replaces the
    // pointer, leaving lists already handed out unchanged.
    if (!faces.empty()) {
        m_current = std::make_shared<const std::vector<RectPair>>(layOut(faces, m_layout));
        m_foundAny = true;
    }
    return m_current;
}

}  // namespace vizcrop_tool
