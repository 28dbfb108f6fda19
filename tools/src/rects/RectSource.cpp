/*
 * Pairs each source rectangle with a destination, checks such pairs against the input and output
 * sizes, and wraps a list known at once as a future. layOut() does not check what it builds and
 * never reads layout.input, so it can run before the picture's size is known; checkRects() needs
 * both sizes set. Nothing is kept between calls.
 */
#include "rects/RectSource.h"

#include <cstdio>
#include <string>

#include "rects/Layout.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Touching an edge is not overlapping: in an image 100 wide, x = 100 fails, and so does x = -20
// with width 20, as their sum is 0.
bool overlaps(const ROIDATA& rect, Size image) {
    return rect.x < image.width && rect.y < image.height && rect.x + rect.width > 0 &&
           rect.y + rect.height > 0;
}

}  // namespace

PendingRects readyRects(RectList rects) {
    std::promise<RectList> promise;
    // The value is set before the future is handed out, so get() on it returns without waiting,
    // and the shared state outlives this promise.
    promise.set_value(std::move(rects));
    return promise.get_future().share();
}

std::vector<RectPair> layOut(const std::vector<RectArgument>& arguments,
                             const LayoutSettings& layout) {
    std::vector<ROIDATA> sources;
    for (const RectArgument& argument : arguments) sources.push_back(argument.source);
    const std::vector<ROIDATA> cells = layout.grid
                                           ? gridLayout(sources, layout.output, layout.keepAspect)
                                           : std::vector<ROIDATA>();
    std::vector<RectPair> pairs;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Pairs keep the order of the arguments, and cells[i] relies on gridLayout() giving one
        // cell per source in that order.
        pairs.push_back(
            {sources[i], layout.grid ? cells[i] : arguments[i].destination, arguments[i].angle});
    }
    return pairs;
}

void checkRects(const std::vector<RectPair>& pairs, const LayoutSettings& layout, int frame) {
    // Frame 0 goes unnamed, so a single photo's messages begin with "rectangle 1"; frame 3 gives
    // "frame 3, rectangle 1".
    const std::string where = frame > 0 ? "frame " + std::to_string(frame) + ", " : "";
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string which = where + "rectangle " + std::to_string(i + 1);
        // A turned source covers its upright bounding box at most.
        const ROIDATA covered = turnedBounds(pairs[i].source, pairs[i].angle);
        if (!overlaps(covered, layout.input)) {
            throw UsageError(which + ": source " + toString(pairs[i].source) +
                             " lies wholly outside the " + toString(layout.input) + " input");
        }
        // The destination is tested as it stands; the angle widens only the source.
        if (!overlaps(pairs[i].destination, layout.output)) {
            throw UsageError(which + ": destination " + toString(pairs[i].destination) +
                             " lies wholly outside the " + toString(layout.output) + " output");
        }
        // Warnings are printed as the loop goes, so some may appear before a later rectangle
        // throws.
        if (!inside(covered, layout.input)) {
            // The library shows the background past the image under a turned
            // rectangle, the image's edge under an upright one.
            std::fprintf(stderr,
                         "vizcrop: warning: %srectangle %zu: source %s reaches outside the %s "
                         "input; %s there\n",
                         where.c_str(), i + 1, sourceText(pairs[i], false).c_str(),
                         toString(layout.input).c_str(),
                         pairs[i].angle != 0 ? "the background shows"
                                             : "the edge pixels are repeated");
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
