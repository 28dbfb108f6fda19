#include "in/JpegMarkers.h"

#include <cstring>

namespace vizcrop_tool {

JpegMarkers readJpegMarkers(const std::vector<uint8_t>& jpeg) {
    JpegMarkers markers;
    size_t at = 2;  // past FF D8
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t type = jpeg[at + 1];
        if (type == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (type == 0xDA || type == 0xD9) break;  // start of scan, end of image
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const uint8_t* body = jpeg.data() + at + 4;
        if (type == 0xEE && length >= 2 + 5 && std::memcmp(body, "Adobe", 5) == 0) {
            markers.adobe = true;
        }
        // SOF9 to SOF15 (not C8, a reserved marker, nor CC, the arithmetic
        // conditioning table, which is no frame).
        if (type >= 0xC9 && type <= 0xCF && type != 0xCC) markers.arithmetic = true;
        at += 2 + length;
    }
    return markers;
}

}  // namespace vizcrop_tool
