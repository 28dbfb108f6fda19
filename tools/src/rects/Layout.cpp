#include "rects/Layout.h"

#include <algorithm>
#include <cmath>

namespace vizcrop_tool {
namespace {

// The largest rectangle of the source's shape that fits in the cell, centred.
ROIDATA fit(const ROIDATA& source, const ROIDATA& cell) {
    const double scale = std::min(cell.width / source.width, cell.height / source.height);
    const double width = std::round(source.width * scale);
    const double height = std::round(source.height * scale);
    const double x = cell.x + std::floor((cell.width - width) / 2);
    const double y = cell.y + std::floor((cell.height - height) / 2);
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height)};
}

// Cell `index` of a columns x rows grid; edges are rounded so that the cells
// tile the output without gaps.
ROIDATA cell(int index, int columns, int rows, Size output) {
    const int column = index % columns;
    const int row = index / columns;
    const int left = output.width * column / columns;
    const int right = output.width * (column + 1) / columns;
    const int top = output.height * row / rows;
    const int bottom = output.height * (row + 1) / rows;
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
            static_cast<float>(bottom - top)};
}

// How much of the output the faces cover when fitted into cells of this
// grid: the grid that scores highest shows them largest.
double coverage(const std::vector<ROIDATA>& sources, int columns, int rows, Size output) {
    double total = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const ROIDATA fitted = fit(sources[i], cell(static_cast<int>(i), columns, rows, output));
        total += static_cast<double>(fitted.width) * fitted.height;
    }
    return total;
}

}  // namespace

std::vector<ROIDATA> gridLayout(const std::vector<ROIDATA>& sources, Size output, bool keepAspect) {
    const int count = static_cast<int>(sources.size());
    int bestColumns = 1;
    double bestCoverage = -1;
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count + columns - 1) / columns;
        const double score = coverage(sources, columns, rows, output);
        if (score > bestCoverage + 1e-6) {
            bestCoverage = score;
            bestColumns = columns;
        }
    }
    const int rows = (count + bestColumns - 1) / bestColumns;
    std::vector<ROIDATA> destinations;
    for (int i = 0; i < count; ++i) {
        const ROIDATA c = cell(i, bestColumns, rows, output);
        destinations.push_back(keepAspect ? fit(sources[i], c) : c);
    }
    return destinations;
}

}  // namespace vizcrop_tool
