/*
 * Pairs each source rectangle with its destination and reports the pairs that reach over an edge.
 * The warnings change nothing in the pairs; they only tell the user what the crop will do there.
 */
#include "RectSource.h"

#include <cstdio>
#include <string>

#include "Layout.h"

namespace vizcrop_tool {

// Pairs keep the order of `specs`. The grid is computed from all the sources together, and
// cells[i] must belong to sources[i]; without a grid `cells` stays empty and is not indexed.
std::vector<RectPair> layOut(const std::vector<RectSpec>& specs, const LayoutSettings& layout) {
    std::vector<ROIDATA> sources;
    for (const RectSpec& spec : specs) sources.push_back(spec.source);
    const std::vector<ROIDATA> cells = layout.grid
                                           ? gridLayout(sources, layout.output, layout.keepAspect)
                                           : std::vector<ROIDATA>();
    std::vector<RectPair> pairs;
    for (size_t i = 0; i < specs.size(); ++i) {
        pairs.push_back({sources[i], layout.grid ? cells[i] : specs[i].destination});
    }
    return pairs;
}

void warnAboutRects(const std::vector<RectPair>& pairs, const LayoutSettings& layout, int frame) {
    // Frame 0 goes unnamed. The third rectangle of frame 12 is reported as "frame 12, rectangle
    // 3", as rectangles are counted from 1; one rectangle can draw both warnings.
    const std::string where = frame > 0 ? "frame " + std::to_string(frame) + ", " : "";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!inside(pairs[i].source, layout.input)) {
            std::fprintf(stderr,
                         "vizcrop: warning: %srectangle %zu: source %s reaches outside the %s "
                         "input; the edge pixels are repeated there\n",
                         where.c_str(), i + 1, toString(pairs[i].source).c_str(),
                         toString(layout.input).c_str());
        }
        if (!inside(pairs[i].destination, layout.output)) {
            std::fprintf(stderr,
                         "vizcrop: warning: %srectangle %zu: destination %s reaches outside the "
                         "%s output; only the part inside is drawn\n",
                         where.c_str(), i + 1, toString(pairs[i].destination).c_str(),
                         toString(layout.output).c_str());
        }
    }
}

}  // namespace vizcrop_tool
