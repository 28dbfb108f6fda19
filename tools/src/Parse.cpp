#include "Parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

std::string trim(const std::string& text) {
    const char* spaces = " \t\r\n";
    const size_t first = text.find_first_not_of(spaces);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(spaces);
    return text.substr(first, last - first + 1);
}

// Rectangle numbers lie within twice the largest side: room for rectangles
// that reach past an image's edges, and far inside a float's exact range.
constexpr double kMaxRectNumber = 2.0 * kMaxSide;

// Reads a number into `value`; an empty string in `problem` means it worked.
void parseNumber(const std::string& text, float* value, std::string* problem) {
    const std::string t = trim(text);
    char* end = nullptr;
    errno = 0;
    const double parsed = t.empty() ? 0.0 : std::strtod(t.c_str(), &end);
    // The whole text must be the number: strtod stops at a NUL byte inside
    // it as at the end. Hexadecimal floats ("0x10") parse with strtod but are
    // not what anyone means by a pixel position.
    if (t.empty() || end != t.c_str() + t.size() ||
        t.find_first_of("xX") != std::string::npos) {
        *problem = "'" + t + "' is not a number";
        return;
    }
    // Beyond a float's range (1e39) a number would become infinite.
    if (errno == ERANGE || !std::isfinite(parsed) || std::fabs(parsed) > kMaxRectNumber) {
        *problem = "'" + t + "' is out of range: rectangle numbers lie from -" +
                   std::to_string(static_cast<int>(kMaxRectNumber)) + " to " +
                   std::to_string(static_cast<int>(kMaxRectNumber));
        return;
    }
    *value = static_cast<float>(parsed);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Reads "x,y,w,h"; an empty string in `problem` means it worked.
ROIDATA parseRect(const std::string& text, std::string* problem) {
    ROIDATA rect{};
    const std::vector<std::string> parts = split(text, ',');
    float values[4];
    if (parts.size() != 4) {
        *problem = "expected four numbers x,y,width,height";
        return rect;
    }
    for (int i = 0; i < 4; ++i) {
        parseNumber(parts[i], &values[i], problem);
        if (!problem->empty()) return rect;
    }
    rect = {values[0], values[1], values[2], values[3]};
    if (rect.width <= 0 || rect.height <= 0) {
        *problem = "width and height must be above 0";
    }
    return rect;
}

// A line of a rectangles file: a rectangle argument, or a frame number and a
// comma before one (five numbers before the ':' rather than four).
FramedRect parseFramedRect(const std::string& text) {
    FramedRect rect;
    const size_t comma = text.find(',');
    const size_t colon = text.find(':');
    const std::string source = text.substr(0, colon);
    if (comma == std::string::npos || split(source, ',').size() != 5) {
        rect.argument = parseRectArgument(text);
        return rect;
    }
    const std::string frame = trim(text.substr(0, comma));
    if (frame.empty() || frame.size() > 9 ||
        frame.find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError("cannot read frame number '" + frame +
                         "': expected a whole number from 0 (the first frame) before "
                         "sx,sy,sw,sh");
    }
    rect.frame = std::atoi(frame.c_str());
    rect.argument = parseRectArgument(text.substr(comma + 1));
    return rect;
}

// ---- turned rectangles ----
// The most an angle may be: a full turn either way.
constexpr float kMostAngle = 360;

// Splits "x,y,w,h@angle" into the rectangle and its angle (0 without '@');
// an empty string in `problem` means it worked.
std::string takeAngle(const std::string& text, float* angle, std::string* problem) {
    const size_t at = text.find('@');
    if (at == std::string::npos) return text;
    const std::string value = trim(text.substr(at + 1));
    std::string notNumber;
    parseNumber(value, angle, &notNumber);
    if (!notNumber.empty() || std::fabs(*angle) > kMostAngle) {
        *problem = "angle '" + value + "' is not a number of degrees from -360 to 360";
    }
    return text.substr(0, at);
}

}  // namespace

Size parseSize(const std::string& text, const std::string& what) {
    const std::vector<std::string> parts = split(text, 'x');
    Size size;
    bool ok = parts.size() == 2;
    for (size_t i = 0; ok && i < 2; ++i) {
        const std::string& part = parts[i];
        ok = !part.empty() && part.size() <= 6 &&
             part.find_first_not_of("0123456789") == std::string::npos;
        if (ok) (i == 0 ? size.width : size.height) = std::atoi(part.c_str());
    }
    if (!ok) {
        throw UsageError("cannot read " + what + " '" + text +
                         "': expected WIDTHxHEIGHT in pixels, e.g. 640x480");
    }
    if (!withinLimit(size)) {
        throw UsageError(what + " " + text + ": width and height must be from 1 to " +
                         std::to_string(kMaxSide) + " (the largest side the GPU takes)");
    }
    return size;
}

uint32_t parseColor(const std::string& text, const std::string& what) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = prefixed ? text.substr(2) : "";
    if (!prefixed || (digits.size() != 8 && digits.size() != 6) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw UsageError("cannot read " + what + " '" + text +
                         "': expected 0xAARRGGBB (or 0xRRGGBB), e.g. 0xFF000000 for black");
    }
    uint32_t color = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    if (digits.size() == 6) color |= 0xFF000000u;
    return color;
}

RectArgument parseRectArgument(const std::string& text) {
    RectArgument argument;
    const std::vector<std::string> halves = split(text, ':');
    std::string problem;
    if (halves.size() > 2) {
        problem = "more than one ':'";
    } else {
        const std::string source = takeAngle(halves[0], &argument.angle, &problem);
        if (problem.empty()) argument.source = parseRect(source, &problem);
        if (problem.empty() && halves.size() == 2) {
            argument.hasDestination = true;
            argument.destination = parseRect(halves[1], &problem);
            if (!problem.empty()) problem = "destination: " + problem;
        } else if (!problem.empty() && halves.size() == 2) {
            problem = "source: " + problem;
        }
    }
    if (!problem.empty()) {
        throw UsageError("cannot read rectangle '" + text + "' (" + problem +
                         "); expected sx,sy,sw,sh[@angle]:dx,dy,dw,dh");
    }
    return argument;
}

std::vector<FramedRect> readRectFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw FileError("cannot open rectangle file '" + path + "': " + std::strerror(errno));
    }
    std::vector<FramedRect> rects;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // '#' starts a comment, on a line of its own or after a rectangle.
        const std::string text = trim(line.substr(0, line.find('#')));
        if (text.empty()) continue;
        try {
            rects.push_back(parseFramedRect(text));
        } catch (const ToolError& error) {
            throw UsageError(path + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    if (in.bad()) throw FileError("cannot read rectangle file '" + path + "'");
    return rects;
}

}  // namespace vizcrop_tool
