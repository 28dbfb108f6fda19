/*
 * Reads a rectangle file into lists kept by start frame or by photo, and hands each frame of a
 * stream the laid-out rectangles in force. The file is gone through once to learn whether it has
 * section lines, which decides how its other lines are read. The schedule lays out and checks its
 * sets up front, so a frame costs one lookup. A set holds until a frame with its own set is asked
 * for, so frames must be asked for in order, none skipped.
 */
#include "rects/RectSchedule.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Parse.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    // The \r matters for files with CRLF line ends, since getline leaves it on the line.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The photo a section line names, or nothing for another line.
bool sectionOf(const std::string& line, std::string* photo) {
    const std::string text = trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    *photo = text.substr(1, text.size() - 2);
    return true;
}

// A rectangle line of a file with sections, its comment taken off: the
// rectangle of a photo's one frame, "0," before it or not.
RectArgument photoRect(const std::string& text) {
    // Four commas before the colon mean five numbers, a frame and a rectangle: "0,10,20,30,40"
    // loses its "0,", while "10,20,30,40" has three and is parsed whole.
    const std::string source = text.substr(0, text.find(':'));
    if (std::count(source.begin(), source.end(), ',') != 4) return parseRectArgument(text);
    const size_t comma = text.find(',');
    if (trimmed(text.substr(0, comma)) != "0") {
        throw UsageError("'" + text + "': a photo has one frame; give its rectangles without a "
                         "frame number, or with 0");
    }
    return parseRectArgument(text.substr(comma + 1));
}

}  // namespace

std::string sectionLine(const std::string& path) { return "[" + path + "]\n"; }

RectFile readRectSections(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw FileError("cannot open rectangle file '" + path + "': " + std::strerror(errno));
    }
    std::vector<std::string> lines;
    bool sections = false;
    std::string photo;
    for (std::string line; std::getline(in, line);) {
        sections = sections || sectionOf(line, &photo);
        lines.push_back(line);
    }
    // Reaching the end also stops getline, so only bad() tells a failed read from a finished one.
    if (in.bad()) throw FileError("cannot read rectangle file '" + path + "'");
    RectFile file;
    if (!sections) {
        for (const FramedRect& rect : readRectFile(path)) {
            file.common[rect.frame].push_back(rect.argument);
        }
        return file;
    }
    std::vector<RectArgument>* current = nullptr;  // null: outside sections
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = path + ":" + std::to_string(i + 1) + ": ";
        if (sectionOf(lines[i], &photo)) {
            if (photo.empty()) throw UsageError(where + "'[]' names no photo");
            // A photo named twice goes on filling the same list, and one with no rectangles still
            // gets an empty entry.
            current = &file.photos[photo];
            continue;
        }
        // Comments are cut only after the section test, so a photo's name may hold a '#'.
        const std::string text = trimmed(lines[i].substr(0, lines[i].find('#')));
        if (text.empty()) continue;
        try {
            (current ? *current : file.common[0]).push_back(photoRect(text));
        } catch (const ToolError& error) {
            throw UsageError(where + error.what());
        }
    }
    return file;
}

RectSchedule::RectSchedule(const RectArgumentsByFrame& arguments, const LayoutSettings& layout,
                           bool verbose)
    : m_current(readyRects(std::make_shared<const std::vector<RectPair>>())) {
    for (const auto& [frame, list] : arguments) {
        auto pairs = std::make_shared<const std::vector<RectPair>>(layOut(list, layout));
        checkRects(*pairs, layout, frame);
        if (verbose) {
            for (size_t i = 0; i < pairs->size(); ++i) {
                std::fprintf(stderr, "vizcrop: frame %d on, rectangle %zu: %s:%s\n", frame, i + 1,
                             sourceText((*pairs)[i], false).c_str(),
                             toString((*pairs)[i].destination).c_str());
            }
        }
        m_sets.emplace(frame, readyRects(std::move(pairs)));
    }
}

// With sets at 0 and 10, frames 0 to 9 get the first and later ones the second; before any set the
// list is empty.
PendingRects RectSchedule::forFrame(int index, const uint8_t*) {
    const auto found = m_sets.find(index);
    if (found != m_sets.end()) m_current = found->second;
    return m_current;
}

}  // namespace vizcrop_tool
