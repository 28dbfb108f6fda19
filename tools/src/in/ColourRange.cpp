#include "in/ColourRange.h"

#include <array>
#include <cmath>

namespace vizcrop_tool {
namespace {

using Table = std::array<uint8_t, 256>;

// libyuv converts between formats of one range only; a table a plane is as
// fast as a scale there would be.
Table makeTable(double offset, double scale, double centre) {
    Table table{};
    for (int level = 0; level < 256; ++level) {
        table[level] = static_cast<uint8_t>(std::lround(offset + (level - centre) * scale));
    }
    return table;
}

void apply(const Table& table, uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[i] = table[bytes[i]];
}

}  // namespace

void fullToLimitedLuma(uint8_t* luma, size_t size) {
    static const Table table = makeTable(16, 219.0 / 255, 0);
    apply(table, luma, size);
}

void fullToLimitedChroma(uint8_t* chroma, size_t size) {
    static const Table table = makeTable(128, 224.0 / 255, 128);
    apply(table, chroma, size);
}

}  // namespace vizcrop_tool
