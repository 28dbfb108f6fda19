#include "in/PhotoMetadata.h"

#include <libexif/exif-data.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "in/Orientation.h"
#include "in/PhotoDecode.h"
#include "in/TiffDecode.h"
#include "in/WebpDecode.h"

namespace vizcrop_tool {
namespace {

constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kIccMarker[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// No profile or EXIF block comes near this; a larger one is taken as broken
// (and keeps a compressed iCCP chunk from inflating without end).
constexpr size_t kMostMetadata = 16u << 20;

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// APP1 "Exif" and the APP2 "ICC_PROFILE" chunks (numbered from 1, the
// profile split across as many as it needs), up to the first scan.
PhotoMetadata jpegMetadata(const std::vector<uint8_t>& jpeg) {
    PhotoMetadata metadata;
    std::map<int, std::vector<uint8_t>> iccChunks;
    int iccCount = 0;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t type = jpeg[at + 1];
        if (type == 0xFF) {
            ++at;
            continue;
        }
        if (type == 0xDA || type == 0xD9) break;
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const uint8_t* body = jpeg.data() + at + 4;
        const size_t size = length - 2;
        if (type == 0xE1 && metadata.exif.empty() && size > sizeof(kExifHeader) &&
            std::memcmp(body, kExifHeader, sizeof(kExifHeader)) == 0) {
            metadata.exif.assign(body + sizeof(kExifHeader), body + size);
        }
        if (type == 0xE2 && size > sizeof(kIccMarker) + 2 &&
            std::memcmp(body, kIccMarker, sizeof(kIccMarker)) == 0) {
            const int number = body[sizeof(kIccMarker)];
            iccCount = body[sizeof(kIccMarker) + 1];
            iccChunks[number].assign(body + sizeof(kIccMarker) + 2, body + size);
        }
        at += 2 + length;
    }
    // Only a profile with every one of its chunks, each once.
    if (iccCount > 0 && static_cast<int>(iccChunks.size()) == iccCount &&
        iccChunks.begin()->first == 1 && iccChunks.rbegin()->first == iccCount) {
        for (const auto& chunk : iccChunks) {
            metadata.icc.insert(metadata.icc.end(), chunk.second.begin(), chunk.second.end());
        }
    }
    return metadata;
}

// A zlib stream inflated whole, or empty when it is broken or too large.
std::vector<uint8_t> inflated(const uint8_t* data, size_t size) {
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit(&stream) != Z_OK) return {};
    std::vector<uint8_t> out;
    uint8_t buffer[16384];
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
        if (out.size() > kMostMetadata) status = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return {};
    return out;
}

// The eXIf chunk and the iCCP one (a name, a compression method byte and
// the deflated profile), wherever they stand among the chunks.
PhotoMetadata pngMetadata(const std::vector<uint8_t>& png) {
    PhotoMetadata metadata;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const size_t length = bigEndian32(png.data() + at);
        if (length > png.size() - at - 12) break;
        const uint8_t* type = png.data() + at + 4;
        const uint8_t* body = type + 4;
        if (std::memcmp(type, "eXIf", 4) == 0 && length > 0 && length <= kMostMetadata) {
            metadata.exif.assign(body, body + length);
        } else if (std::memcmp(type, "iCCP", 4) == 0) {
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body, 0, length));
            if (end && end + 2 < body + length && end[1] == 0) {
                metadata.icc = inflated(end + 2, static_cast<size_t>(body + length - (end + 2)));
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    return metadata;
}

void setLong(ExifContent* ifd, ExifTag tag, uint32_t value, ExifByteOrder order) {
    if (ExifEntry* old = exif_content_get_entry(ifd, tag)) exif_content_remove_entry(ifd, old);
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, 4));
    if (entry->data) {
        entry->tag = tag;
        entry->format = EXIF_FORMAT_LONG;
        entry->components = 1;
        entry->size = 4;
        exif_set_long(entry->data, order, value);
        exif_content_add_entry(ifd, entry);
    }
    exif_entry_unref(entry);
    exif_mem_unref(mem);
}

}  // namespace

PhotoMetadata readPhotoMetadata(const std::vector<uint8_t>& bytes) {
    PhotoMetadata metadata;
    switch (photoKind(bytes)) {
        case PhotoKind::kPng:
            metadata = pngMetadata(bytes);
            break;
        case PhotoKind::kJpeg:
            metadata = jpegMetadata(bytes);
            break;
        case PhotoKind::kWebp:
            metadata = webpMetadata(bytes);
            break;
        case PhotoKind::kTiff:
            // A TIFF's EXIF tags are directories of the file itself, not a
            // block to carry: its profile only.
            metadata.icc = tiffIccProfile(bytes);
            break;
        case PhotoKind::kNone:
            break;
    }
    if (metadata.icc.size() > kMostMetadata) metadata.icc.clear();
    return metadata;
}

namespace {

// The EXIF block as a JPEG's APP1 holds it: "Exif\0\0", then the TIFF data.
std::vector<uint8_t> exifBlock(const std::vector<uint8_t>& exif) {
    std::vector<uint8_t> block(sizeof(kExifHeader) + exif.size());
    std::memcpy(block.data(), kExifHeader, sizeof(kExifHeader));
    std::copy(exif.begin(), exif.end(), block.begin() + sizeof(kExifHeader));
    return block;
}

}  // namespace

int exifBlockOrientation(const std::vector<uint8_t>& exif) {
    if (exif.empty()) return 1;
    return exifOrientation(exifBlock(exif));
}

std::vector<uint8_t> exifForPicture(const std::vector<uint8_t>& exif, Size size) {
    if (exif.empty() || exif.size() > kMostMetadata) return {};
    std::vector<uint8_t> block = exifBlock(exif);
    ExifData* data = exif_data_new();
    if (!data) return {};
    // Every tag kept as it is, the maker's own notes too; none added.
    exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data, block.data(), static_cast<unsigned int>(block.size()));
    bool any = false;
    for (ExifContent* ifd : data->ifd) any |= ifd->count > 0;
    if (!any) {
        exif_data_unref(data);
        return {};
    }
    const ExifByteOrder order = exif_data_get_byte_order(data);
    for (ExifContent* ifd : data->ifd) {
        ExifEntry* orientation = exif_content_get_entry(ifd, EXIF_TAG_ORIENTATION);
        if (orientation && orientation->format == EXIF_FORMAT_SHORT && orientation->size >= 2) {
            exif_set_short(orientation->data, order, 1);
        }
    }
    // The thumbnail and the directory that describes it. libexif's default
    // allocator, which loaded it, is malloc's.
    ExifContent* thumbnail = data->ifd[EXIF_IFD_1];
    while (thumbnail->count > 0) exif_content_remove_entry(thumbnail, thumbnail->entries[0]);
    std::free(data->data);
    data->data = nullptr;
    data->size = 0;
    const uint32_t width = static_cast<uint32_t>(size.width);
    const uint32_t height = static_cast<uint32_t>(size.height);
    setLong(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION, width, order);
    setLong(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION, height, order);
    ExifContent* first = data->ifd[EXIF_IFD_0];
    if (exif_content_get_entry(first, EXIF_TAG_IMAGE_WIDTH)) {
        setLong(first, EXIF_TAG_IMAGE_WIDTH, width, order);
    }
    if (exif_content_get_entry(first, EXIF_TAG_IMAGE_LENGTH)) {
        setLong(first, EXIF_TAG_IMAGE_LENGTH, height, order);
    }
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data, &saved, &savedSize);
    exif_data_unref(data);
    std::vector<uint8_t> out;
    if (saved && savedSize > sizeof(kExifHeader) &&
        std::memcmp(saved, kExifHeader, sizeof(kExifHeader)) == 0) {
        out.assign(saved + sizeof(kExifHeader), saved + savedSize);
    }
    std::free(saved);
    return out;
}

}  // namespace vizcrop_tool
