/*
 * Turns WebP bytes into RGB pixels and, on a separate path, pulls out the colour profile and EXIF
 * data. decodeWebp reads the header's features first, sizes the image from them, then decodes
 * straight into it or, when there is alpha, through an RGBA buffer blended with the background.
 * webpMetadata parses the container for itself, so neither call depends on the other.
 */
#include "in/WebpDecode.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "ToolError.h"

namespace vizcrop_tool {

bool isWebpSignature(const std::vector<uint8_t>& head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

RgbImage decodeWebp(const std::vector<uint8_t>& bytes, const std::string& name,
                    uint32_t background) {
    WebPBitstreamFeatures features;
    // This parses only the headers, so damage further into the picture data shows up later, as a
    // failed decode.
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) {
        throw FileError(name + " is not a readable WebP (truncated or corrupt)");
    }
    if (features.has_animation) {
        throw FileError(name + " is an animated WebP; vizcrop takes still pictures only");
    }
    // libwebp's own limit is 16383 a side, within vizcrop's.
    RgbImage image(features.width, features.height);
    const size_t pixels = static_cast<size_t>(features.width) * features.height;
    bool decoded;
    if (features.has_alpha) {
        std::vector<uint8_t> rgba(pixels * 4);
        decoded = WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(),
                                     features.width * 4) != nullptr;
        const int under[3] = {static_cast<int>(background >> 16 & 0xFF),
                              static_cast<int>(background >> 8 & 0xFF),
                              static_cast<int>(background & 0xFF)};
        // A failed decode skips the blend and ends in the throw below.
        for (size_t i = 0; decoded && i < pixels; ++i) {
            const int alpha = rgba[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                // Adding 127 rounds to nearest: colour 200 at alpha 128 over 0 gives (25600 + 127)
                // / 255 = 100. Alpha 255 returns the colour and alpha 0 the background, both
                // exactly.
                image.pixels[i * 3 + c] = static_cast<uint8_t>(
                    (rgba[i * 4 + c] * alpha + under[c] * (255 - alpha) + 127) / 255);
            }
        }
    } else {
        decoded = WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(),
                                    image.pixels.size(), features.width * 3) != nullptr;
    }
    if (!decoded) throw FileError(name + " is not a readable WebP (truncated or corrupt)");
    return image;
}

PhotoMetadata webpMetadata(const std::vector<uint8_t>& bytes) {
    PhotoMetadata metadata;
    // The demuxer borrows these bytes rather than copying them, so they must outlive it; the
    // assigns below make the copies that are returned.
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    // A container that cannot be parsed yields empty metadata, not an error.
    if (!demux) return metadata;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        metadata.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        const uint8_t* from = chunk.chunk.bytes;
        size_t size = chunk.chunk.size;
        // Some writers keep the "Exif\0\0" of a JPEG's segment.
        if (size > 6 && std::memcmp(from, "Exif\0\0", 6) == 0) {
            from += 6;
            size -= 6;
        }
        metadata.exif.assign(from, from + size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return metadata;
}

}  // namespace vizcrop_tool
