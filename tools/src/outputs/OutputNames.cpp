#include "outputs/OutputNames.h"

#include <algorithm>
#include <vector>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

bool holds(const std::string& pattern, const char* placeholder) {
    return pattern.find(placeholder) != std::string::npos;
}

// A filled template, cut where {face} stands: the face's number goes
// between every two pieces.
struct Pieces {
    std::vector<std::string> text{""};
    std::vector<bool> filled{false};  // whether a piece holds a placeholder's value
};

// A photo's name is its path from the input folder without the extension:
// {name} is its last part, {dir} the folders before it ("." for none).
std::string stemOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string folderOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash);
}

Pieces cut(const std::string& pattern, const std::string& path, int number) {
    const std::string name = stemOf(path);
    Pieces pieces;
    // One pass from left to right, so a photo named "{n}" stays so.
    for (size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, 6, "{name}") == 0) {
            pieces.text.back() += name;
            pieces.filled.back() = true;
            at += 6;
        } else if (pattern.compare(at, 5, "{dir}") == 0) {
            // A photo at the folder's top: "{dir}/" is left out.
            const std::string folder = folderOf(path);
            at += 5;
            if (folder == "." && at < pattern.size() && pattern[at] == '/') {
                ++at;
            } else {
                pieces.text.back() += folder;
                pieces.filled.back() = true;
            }
        } else if (pattern.compare(at, 3, "{n}") == 0) {
            pieces.text.back() += std::to_string(number);
            at += 3;
        } else if (pattern.compare(at, 6, "{face}") == 0) {
            pieces.text.emplace_back();
            pieces.filled.push_back(false);
            at += 6;
        } else {
            pieces.text.back() += pattern[at++];
        }
    }
    return pieces;
}

std::string join(const Pieces& pieces, const std::string& face) {
    std::string path = pieces.text[0];
    for (size_t i = 1; i < pieces.text.size(); ++i) path += face + pieces.text[i];
    return path;
}

// Whether a part of the path between two '/' that holds a photo's name is
// "." or "..". A name is a file name's stem, so it holds no '/' itself.
void checkStaysInItsFolder(const std::string& pattern, const std::string& name) {
    if (name != "." && name != "..") return;
    // The template with the name in place of {name} and nothing else
    // filled: the parts are those of the pattern, one for one.
    size_t start = 0;
    while (start <= pattern.size()) {
        const size_t end = std::min(pattern.find('/', start), pattern.size());
        const std::string part = pattern.substr(start, end - start);
        std::string filled;
        for (size_t at = 0; at < part.size();) {
            if (part.compare(at, 6, "{name}") == 0) {
                filled += name;
                at += 6;
            } else {
                filled += part[at++];
            }
        }
        if (filled != part && (filled == "." || filled == "..")) {
            throw UsageError("'" + pattern + "' with the photo name '" + name +
                             "' leaves the folder it names; rename the photo or use {n}");
        }
        start = end + 1;
    }
}

}  // namespace

NameTemplate::NameTemplate(std::string pattern)
    : m_pattern(std::move(pattern)),
      m_eachPhoto(holds(m_pattern, "{name}") || holds(m_pattern, "{n}")),
      m_eachFace(holds(m_pattern, "{face}")),
      m_eachFolder(holds(m_pattern, "{dir}")) {}

std::string NameTemplate::fill(const std::string& name, int number, int face) const {
    checkStaysInItsFolder(m_pattern, stemOf(name));
    return join(cut(m_pattern, name, number), face > 0 ? std::to_string(face) : "{face}");
}

bool NameTemplate::namesSomeFace(const std::string& path, const std::string& name,
                                 int number) const {
    if (!m_eachFace) return false;
    const Pieces pieces = cut(m_pattern, name, number);
    const std::string& head = pieces.text[0];
    if (path.compare(0, head.size(), head) != 0) return false;
    size_t digits = head.size();
    while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
    // Each length of the digits that follow the head is a face number to try
    // (the piece after {face} may begin with a digit itself).
    for (size_t end = head.size() + 1; end <= digits && end - head.size() <= 9; ++end) {
        const std::string face = path.substr(head.size(), end - head.size());
        if (face[0] == '0') break;
        if (join(pieces, face) == path) return true;
    }
    return false;
}

std::string NameTemplate::fixedFolder() const {
    size_t placeholder = m_pattern.size();
    for (const char* name : {"{name}", "{n}", "{face}", "{dir}"}) {
        placeholder = std::min(placeholder, m_pattern.find(name));
    }
    const size_t slash = placeholder == 0 ? std::string::npos : m_pattern.rfind('/', placeholder - 1);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : m_pattern.substr(0, slash);
}

}  // namespace vizcrop_tool
