/*
 * Finds how a JPEG's pixels must be turned and builds the turned picture. exifOrientation() yields
 * a value from 1 to 8, falling back to 1, and upright() copies the stored pixels into a new
 * picture accordingly.
 */
#include "in/Orientation.h"

#include <libexif/exif-data.h>

namespace vizcrop_tool {

int exifOrientation(const std::vector<uint8_t>& jpeg) {
    ExifData* data = exif_data_new_from_data(jpeg.data(), static_cast<unsigned int>(jpeg.size()));
    if (!data) return 1;
    int orientation = 1;
    ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION);
    // The entry's type and count come from the file, so they are checked before its bytes are read
    // as a short.
    if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data) {
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
        if (value >= 1 && value <= 8) orientation = value;
    }
    // The entry belongs to data, so its value is copied out before this release.
    exif_data_unref(data);
    return orientation;
}

RgbImage upright(const RgbImage& stored, int orientation) {
    if (orientation <= 1 || orientation > 8) return stored;
    const bool transposed = orientation >= 5;
    const int w = stored.width, h = stored.height;
    RgbImage out(transposed ? h : w, transposed ? w : h);
    // For every pixel of the upright picture, where it is in the stored one.
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Orientation 6 on a 4x3 picture gives a 3x4 one whose pixel (0, 0) comes from stored
            // (0, 2) and (2, 0) from stored (0, 0), a clockwise quarter turn.
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
            }
            out.set(x, y, stored.get(sx, sy));
        }
    }
    return out;
}

}  // namespace vizcrop_tool
