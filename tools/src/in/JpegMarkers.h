// What a JPEG's markers say before its picture data, read by walking the
// segments from the start marker to the first scan: TurboJPEG's header call
// tells neither whether the Adobe marker is there (which says how CMYK is
// stored) nor how the data is coded (which bounds how small it can be).
#pragma once

#include <cstdint>
#include <vector>

namespace vizcrop_tool {

struct JpegMarkers {
    // An APP14 "Adobe" segment: its CMYK and YCCK samples are stored
    // inverted (0 for full ink), as Adobe's programs write them.
    bool adobe = false;
    // Arithmetic coding (SOF9 to SOF15) rather than Huffman.
    bool arithmetic = false;
};

// Reads the markers of a file that starts with a JPEG's start marker; stops
// quietly at anything it does not follow (the decoder reports that).
JpegMarkers readJpegMarkers(const std::vector<uint8_t>& jpeg);

}  // namespace vizcrop_tool
