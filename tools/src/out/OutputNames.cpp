/*
 * Recognises and fills the placeholders of output names. The tests are plain substring searches,
 * and filling copies the pattern from left to right, replacing what it knows.
 */
#include "out/OutputNames.h"

namespace vizcrop_tool {
namespace {

bool holds(const std::string& pattern, const char* placeholder) {
    return pattern.find(placeholder) != std::string::npos;
}

}  // namespace

bool isNameTemplate(const std::string& pattern) {
    return namesEachPhoto(pattern) || namesEachFace(pattern);
}

bool namesEachPhoto(const std::string& pattern) {
    return holds(pattern, "{name}") || holds(pattern, "{n}");
}

bool namesEachFace(const std::string& pattern) { return holds(pattern, "{face}"); }

// With "{name}-{n}-{face}.png", "cat", 3 and face 0 the result is "cat-3-{face}.png"; with face 2
// it is "cat-3-2.png".
std::string fillNameTemplate(const std::string& pattern, const std::string& name, int number,
                             int face) {
    // One pass from left to right, so a photo named "{n}" stays so.
    std::string path;
    for (size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, 6, "{name}") == 0) {
            path += name;
            at += 6;
        } else if (pattern.compare(at, 3, "{n}") == 0) {
            path += std::to_string(number);
            at += 3;
        } else if (face > 0 && pattern.compare(at, 6, "{face}") == 0) {
            path += std::to_string(face);
            at += 6;
        } else {
            // Anything else is copied one character at a time, so an unknown or unclosed brace
            // stays in the name.
            path += pattern[at++];
        }
    }
    return path;
}

}  // namespace vizcrop_tool
