/*
 * Recognises placeholders in an output name pattern and fills them in: "{name}-{n}.png" with "cat"
 * and 3 gives "cat-3.png".
 */
#include "OutputNames.h"

namespace vizcrop_tool {
namespace {

bool holds(const std::string& pattern, const char* placeholder) {
    return pattern.find(placeholder) != std::string::npos;
}

void replaceAll(std::string* text, const std::string& placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // is not expanded again and cannot loop forever.
    for (size_t at = text->find(placeholder); at != std::string::npos;
         at = text->find(placeholder, at + value.size())) {
        text->replace(at, placeholder.size(), value);
    }
}

}  // namespace

bool isNameTemplate(const std::string& pattern) {
    return namesEachPhoto(pattern) || namesEachFace(pattern);
}

bool namesEachPhoto(const std::string& pattern) {
    return holds(pattern, "{name}") || holds(pattern, "{n}");
}

bool namesEachFace(const std::string& pattern) { return holds(pattern, "{face}"); }

std::string fillNameTemplate(const std::string& pattern, const std::string& name, int number,
                             int face) {
    std::string path = pattern;
    replaceAll(&path, "{name}", name);
    replaceAll(&path, "{n}", std::to_string(number));
    // With a face number of 0 or less, "{face}" stays in the path as written.
    if (face > 0) replaceAll(&path, "{face}", std::to_string(face));
    return path;
}

}  // namespace vizcrop_tool
