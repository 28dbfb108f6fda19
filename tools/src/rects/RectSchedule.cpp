#include "rects/RectSchedule.h"

#include <cstdio>

namespace vizcrop_tool {

RectSchedule::RectSchedule(const RectArgumentsByFrame& arguments, const LayoutSettings& layout,
                           bool verbose)
    : m_current(readyRects(std::make_shared<const std::vector<RectPair>>())) {
    for (const auto& [frame, list] : arguments) {
        auto pairs = std::make_shared<const std::vector<RectPair>>(layOut(list, layout));
        checkRects(*pairs, layout, frame);
        if (verbose) {
            for (size_t i = 0; i < pairs->size(); ++i) {
                std::fprintf(stderr, "vizcrop: frame %d on, rectangle %zu: %s:%s\n", frame, i + 1,
                             sourceText((*pairs)[i], false).c_str(),
                             toString((*pairs)[i].destination).c_str());
            }
        }
        m_sets.emplace(frame, readyRects(std::move(pairs)));
    }
}

PendingRects RectSchedule::forFrame(int index, const uint8_t*) {
    const auto found = m_sets.find(index);
    if (found != m_sets.end()) m_current = found->second;
    return m_current;
}

}  // namespace vizcrop_tool
