#include "in/JpegRegion.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// libjpeg's errors come back here by longjmp: its code is C, which a C++
// exception must not unwind through.
struct PartErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failed(j_common_ptr info) {
    PartErrors* errors = reinterpret_cast<PartErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning ends the decode as an error does: libjpeg only warns about a
// file that ends early ("Premature end of JPEG file") or corrupt data, and
// would fill the rest in. Trace messages (level 0 and up) are dropped.
void noted(j_common_ptr info, int level) {
    if (level < 0) failed(info);
}

int evenDown(int value) { return value & ~1; }

}  // namespace

JpegPart jpegPartFor(const ROIDATA& needed, Size decoded) {
    const auto clampTo = [](double value, int most) {
        return static_cast<int>(std::min<double>(most, std::max<double>(0, value)));
    };
    const int left = evenDown(clampTo(std::floor(needed.x) - kJpegPartMargin, decoded.width));
    const int top = evenDown(clampTo(std::floor(needed.y) - kJpegPartMargin, decoded.height));
    int right = clampTo(std::ceil(needed.x + needed.width) + kJpegPartMargin, decoded.width);
    int bottom = clampTo(std::ceil(needed.y + needed.height) + kJpegPartMargin, decoded.height);
    // An odd end inside the picture has the next pixel, which its chroma pair takes.
    if (right < decoded.width) right += right & 1;
    if (bottom < decoded.height) bottom += bottom & 1;
    return {left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
}

std::optional<ROIDATA> sourceBounds(const std::vector<RectPair>& pairs) {
    if (pairs.empty()) return std::nullopt;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const ROIDATA box = turnedBounds(pairs[i].source, pairs[i].angle);
        left = i ? std::min(left, box.x) : box.x;
        top = i ? std::min(top, box.y) : box.y;
        right = i ? std::max(right, box.x + box.width) : box.x + box.width;
        bottom = i ? std::max(bottom, box.y + box.height) : box.y + box.height;
    }
    return ROIDATA{left, top, right - left, bottom - top};
}

bool decodeJpegPart(const std::vector<uint8_t>& bytes, const std::string& name, int eighths,
                    const JpegPart& part, RgbImage* image) {
    // Everything with a destructor is made before setjmp, and a longjmp
    // comes back to this frame only, from libjpeg's.
    jpeg_decompress_struct info;
    PartErrors errors;
    std::vector<uint8_t> row;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failed;
    errors.manager.emit_message = noted;
    errors.message[0] = '\0';
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        throw FileError(name + " is not a readable JPEG (truncated or corrupt): " + errors.message);
    }
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.progressive_mode || info.jpeg_color_space == JCS_CMYK ||
        info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = static_cast<unsigned>(eighths);
    info.scale_denom = 8;
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    if (info.output_components != 3 || part.x < 0 || part.y < 0 || part.width < 1 ||
        part.height < 1 || part.x + part.width > width || part.y + part.height > height) {
        jpeg_destroy_decompress(&info);
        throw FileError(name + ": the part of the JPEG to decode lies outside its " +
                        std::to_string(width) + "x" + std::to_string(height) + " picture");
    }
    // libjpeg widens the columns to whole iMCUs: `first` moves left to one's
    // start, and the rows it gives begin there.
    JDIMENSION first = static_cast<JDIMENSION>(part.x);
    JDIMENSION columns = static_cast<JDIMENSION>(part.width);
    jpeg_crop_scanline(&info, &first, &columns);
    if (part.y > 0) jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(part.y));
    row.resize(static_cast<size_t>(info.output_width) * 3);
    *image = RgbImage(part.width, part.height);
    const size_t skipped = static_cast<size_t>(part.x - static_cast<int>(first)) * 3;
    const size_t rowBytes = static_cast<size_t>(part.width) * 3;
    for (int y = 0; y < part.height; ++y) {
        JSAMPROW rows[1] = {row.data()};
        // A memory source never suspends: a short file is a warning, above.
        jpeg_read_scanlines(&info, rows, 1);
        std::memcpy(image->pixels.data() + static_cast<size_t>(y) * rowBytes,
                    row.data() + skipped, rowBytes);
    }
    // The rows below the part are never decoded.
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace vizcrop_tool
