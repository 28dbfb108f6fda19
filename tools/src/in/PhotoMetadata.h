// What a photo says about itself besides its pixels, carried to the
// pictures cropped from it: its EXIF block and its ICC colour profile.
#pragma once

#include <cstdint>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

struct PhotoMetadata {
    // The EXIF block as a TIFF structure (starting "II" or "MM", without
    // the "Exif\0\0" of a JPEG's APP1 segment); empty when the photo has none.
    std::vector<uint8_t> exif;
    // The ICC profile, whole; empty when the photo has none.
    std::vector<uint8_t> icc;

    bool empty() const { return exif.empty() && icc.empty(); }
};

// The metadata of a PNG, JPEG, WebP or TIFF file (recognised by its first
// bytes); empty for anything else and for parts it cannot read, which never
// stop the photo from being cropped.
PhotoMetadata readPhotoMetadata(const std::vector<uint8_t>& bytes);

// The orientation (1 to 8) an EXIF block gives; 1 for none or a broken one.
int exifBlockOrientation(const std::vector<uint8_t>& exif);

// The photo's EXIF block as it fits a picture of `size` cropped from the
// upright photo: orientation 1 (the pixels were turned already), the
// thumbnail dropped (it shows the whole photo) and the pixel dimensions the
// picture's. Empty when libexif cannot read the block.
std::vector<uint8_t> exifForPicture(const std::vector<uint8_t>& exif, Size size);

}  // namespace vizcrop_tool
