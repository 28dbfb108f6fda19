#include "in/Y4mReader.h"

#include <libyuv.h>

#include <cstring>
#include <sstream>

#include "ColorConvert.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

constexpr char kSignature[] = "YUV4MPEG2 ";
constexpr size_t kSignatureLength = sizeof(kSignature) - 1;
constexpr size_t kLineLimit = 4096;

// A size from the header: digits only, up to nine of them, so a number too
// large for the tool is refused as such rather than as a missing size.
int positive(const std::string& digits) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(digits);
}

// What an I tag says of the fields, for the message that refuses them.
std::string interlacing(char mode) {
    switch (mode) {
        case 't': return "interlaced, top field first (It)";
        case 'b': return "interlaced, bottom field first (Ib)";
        case 'm': return "of mixed interlacing (Im)";
        default: return "";
    }
}

}  // namespace

bool isY4mSignature(const std::vector<uint8_t>& head) {
    return head.size() >= kSignatureLength &&
           std::memcmp(head.data(), kSignature, kSignatureLength) == 0;
}

Y4mReader::Y4mReader(std::unique_ptr<InputStream> in) : m_in(std::move(in)) {
    const std::string& name = m_in->name();
    std::string header;
    if (!m_in->readLine(&header, kLineLimit) ||
        header.compare(0, kSignatureLength, kSignature) != 0) {
        throw FileError(name + " is not a Y4M stream: its header line is missing or too long");
    }
    std::istringstream tags(header.substr(kSignatureLength));
    std::string colour = "420jpeg";
    char interlace = 'p';  // 'p' progressive, '?' unknown: taken as progressive
    std::string range;     // XCOLORRANGE's value, as ffmpeg writes it
    for (std::string tag; tags >> tag;) {
        const std::string value = tag.substr(1);
        switch (tag[0]) {
            case 'W': m_picture.width = positive(value); break;
            case 'H': m_picture.height = positive(value); break;
            case 'F': m_frameRate = value; break;
            case 'C': colour = value; break;
            case 'I': interlace = value.empty() ? 'p' : value[0]; break;
            case 'X': range = value.compare(0, 11, "COLORRANGE=") == 0 ? value.substr(11) : range;
                break;
            default: break;  // aspect, comments: the crop needs none
        }
    }
    if (m_picture.width <= 0 || m_picture.height <= 0) {
        throw FileError(name + " is not a readable Y4M stream: no frame size in its header '" +
                        header + "'");
    }
    if (!withinLimit(m_picture)) {
        throw FileError(name + " has frames of " + toString(m_picture) + ", larger than vizcrop takes" +
                        limitNote());
    }
    // Cropped and scaled as whole frames, the two fields of an interlaced
    // frame would blend into each other; and the output, written as
    // progressive, would say nothing of them.
    if (!interlacing(interlace).empty()) {
        throw FileError(name + " is " + interlacing(interlace) +
                        "; vizcrop crops progressive frames only: deinterlace it first, e.g. "
                        "with ffmpeg -vf yadif");
    }
    // All four name 8-bit 4:2:0; they differ only in where chroma sits,
    // which a crop need not tell apart.
    if (colour != "420jpeg" && colour != "420" && colour != "420mpeg2" && colour != "420paldv") {
        throw FileError(name + " is Y4M with colour space C" + colour +
                        "; vizcrop reads 8-bit 4:2:0 only (C420jpeg, C420, C420mpeg2, C420paldv); "
                        "convert it first, e.g. with ffmpeg -pix_fmt yuv420p");
    }
    if (range == "FULL") {
        m_range = ColourRange::kFull;
    } else if (range == "LIMITED") {
        m_range = ColourRange::kLimited;
    } else if (!range.empty()) {
        throw FileError(name + " says XCOLORRANGE=" + range +
                        "; vizcrop reads FULL and LIMITED, and takes a stream without the tag "
                        "as limited");
    }
    // An odd side's chroma covers the last luma row or column alone; the
    // frame is made even by repeating that row or column (kMaxSide is even,
    // so the padded frame is within it too).
    m_size = {m_picture.width + m_picture.width % 2, m_picture.height + m_picture.height % 2};
    m_frameBytes = static_cast<size_t>(m_picture.width) * m_picture.height +
                   nv21Bytes(m_size) - static_cast<size_t>(m_size.width) * m_size.height;
}

bool Y4mReader::next(std::vector<uint8_t>* frame) {
    const std::string& name = m_in->name();
    std::string line;
    bool complete = false;
    if (!m_in->readLine(&line, kLineLimit, &complete)) return false;
    if (!complete && std::string("FRAME").compare(0, line.size(), line) == 0) {
        setCutShort(name + " ended in the middle of frame " + std::to_string(m_frames) +
                    " (in its FRAME line)");
        return false;
    }
    if (line.compare(0, 5, "FRAME") != 0) {
        throw FileError(name + " is not a readable Y4M stream: expected a FRAME line, found '" +
                        line.substr(0, 40) + "'");
    }
    // Read before anything of the frame's size is allocated: memory follows
    // the data that is there, not what the header claims.
    const size_t got = m_in->readGrowing(&m_planar, m_frameBytes);
    if (got < m_frameBytes) {
        setCutShort(name + " ended in the middle of frame " + std::to_string(m_frames) + " (" +
                    std::to_string(got) + " of its " + std::to_string(m_frameBytes) + " bytes)");
        return false;
    }
    const int w = m_picture.width, h = m_picture.height;
    const int stride = m_size.width, chroma = m_size.width / 2;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    const uint8_t* y = m_planar.data();
    const uint8_t* u = y + lumaBytes;
    const uint8_t* v = u + static_cast<size_t>(chroma) * (m_size.height / 2);
    if (m_range == ColourRange::kFull) {
        fullToLimitedLuma(m_planar.data(), lumaBytes);
        fullToLimitedChroma(m_planar.data() + lumaBytes, m_frameBytes - lumaBytes);
    }
    frame->resize(nv21Bytes(m_size));
    uint8_t* luma = frame->data();
    libyuv::I420ToNV21(y, w, u, chroma, v, chroma, luma, stride,
                       luma + static_cast<size_t>(stride) * m_size.height, stride, w, h);
    if (w < stride) {
        for (int row = 0; row < h; ++row) {
            uint8_t* rowStart = luma + static_cast<size_t>(row) * stride;
            rowStart[w] = rowStart[w - 1];
        }
    }
    if (h < m_size.height) {
        std::memcpy(luma + static_cast<size_t>(h) * stride, luma + static_cast<size_t>(h - 1) * stride,
                    stride);
    }
    ++m_frames;
    return true;
}

RgbImage Y4mReader::picture(const std::vector<uint8_t>& frame) const {
    const RgbImage padded = toRgb(frame.data(), m_size);
    if (m_picture == m_size) return padded;
    RgbImage picture(m_picture.width, m_picture.height);
    for (int row = 0; row < m_picture.height; ++row) {
        std::memcpy(picture.at(0, row), padded.at(0, row), static_cast<size_t>(m_picture.width) * 3);
    }
    return picture;
}

}  // namespace vizcrop_tool
