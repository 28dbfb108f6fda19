// Output names of a batch, made from a template: {name} is the photo's file
// name without its extension, {n} its number (from 1, in the order of the
// inputs), {face} the number of a face (from 1, left to right), one file a
// face.
#pragma once

#include <string>

namespace vizcrop_tool {

// Whether `pattern` holds {name}, {n} or {face}.
bool isNameTemplate(const std::string& pattern);
// Whether `pattern` tells photos apart ({name} or {n}).
bool namesEachPhoto(const std::string& pattern);
bool namesEachFace(const std::string& pattern);

// `pattern` with its placeholders filled in; `face` 0 leaves {face} alone.
std::string fillNameTemplate(const std::string& pattern, const std::string& name, int number,
                             int face);

}  // namespace vizcrop_tool
