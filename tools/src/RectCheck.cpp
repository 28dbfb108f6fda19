/*
 * Holds each pair against the input and output sizes, throwing for a rectangle with no overlap and
 * warning for one that is partly outside. Pairs are taken in order, so warnings about earlier ones
 * may be printed before a later one throws.
 */
#include "RectCheck.h"

#include <cstdio>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Strict comparisons, so merely touching an edge is no overlap: in a 100 wide image, x = 100
// fails, and so does x = -20 with width 20, as its right edge is 0.
bool overlaps(const ROIDATA& rect, Size image) {
    return rect.x < image.width && rect.y < image.height && rect.x + rect.width > 0 &&
           rect.y + rect.height > 0;
}

}  // namespace

void checkRects(const std::vector<RectPair>& pairs, Size input, Size output) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Messages count rectangles from 1, the loop from 0.
        const std::string number = std::to_string(i + 1);
        const std::string source = toString(pairs[i].source);
        const std::string destination = toString(pairs[i].destination);
        if (!overlaps(pairs[i].source, input)) {
            throw UsageError("rectangle " + number + ": source " + source +
                             " lies wholly outside the " + toString(input) + " input");
        }
        if (!overlaps(pairs[i].destination, output)) {
            throw UsageError("rectangle " + number + ": destination " + destination +
                             " lies wholly outside the " + toString(output) + " output");
        }
        // Both overlap tests have passed by now, so what fails here is partly inside and can still
        // be drawn.
        if (!inside(pairs[i].source, input)) {
            std::fprintf(stderr,
                         "vizcrop: warning: rectangle %s: source %s reaches outside the %s "
                         "input; the edge pixels are repeated there\n",
                         number.c_str(), source.c_str(), toString(input).c_str());
        }
        if (!inside(pairs[i].destination, output)) {
            std::fprintf(stderr,
                         "vizcrop: warning: rectangle %s: destination %s reaches outside the "
                         "%s output; only the part inside is drawn\n",
                         number.c_str(), destination.c_str(), toString(output).c_str());
        }
    }
}

}  // namespace vizcrop_tool
