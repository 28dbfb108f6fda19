// Output names of a batch, made from a template: {name} is the photo's file
// name without its extension, {n} its number (from 1, in the order of the
// inputs), {face} the number of a face (from 1, left to right), one file a
// face, {dir} the photo's folder relative to the input folder it was found
// in (for a photo given by itself or at the folder's top "{dir}/" is left
// out, and a {dir} not followed by '/' is "."; --recursive).
// Every test of a template, and every filling of one, is here.
#pragma once

#include <string>

namespace vizcrop_tool {

class NameTemplate {
public:
    NameTemplate() = default;
    explicit NameTemplate(std::string pattern);

    const std::string& pattern() const { return m_pattern; }
    bool empty() const { return m_pattern.empty(); }
    // Whether it tells photos apart ({name} or {n}).
    bool eachPhoto() const { return m_eachPhoto; }
    // Whether it names a file for each face ({face}).
    bool eachFace() const { return m_eachFace; }
    // Whether it holds any placeholder, and so makes the run a batch.
    bool isTemplate() const { return m_eachPhoto || m_eachFace || m_eachFolder; }

    // `name` is a photo's name as BatchPhoto gives it: its path from its
    // input folder without the extension ({dir}/{name}).
    // The name of one photo's file (of its face `face`, from 1, for a
    // template with {face}; 0 otherwise). Throws a usage ToolError when the
    // photo's name makes a part of the path "." or ".." (a photo named
    // "...png" has the name ".."), which would take the file out of the
    // folder the template names.
    std::string fill(const std::string& name, int number, int face) const;
    // Whether `path` is the name fill(name, number, k) gives for some face
    // k from 1 on (for a template with {face}).
    bool namesSomeFace(const std::string& path, const std::string& name, int number) const;
    // The folder every name of the template lies in: the part before the
    // last '/' ahead of the first placeholder ("out/faces" for
    // "out/faces/{name}/{face}.png", "." when the names lie here).
    std::string fixedFolder() const;

private:
    std::string m_pattern;
    bool m_eachPhoto = false;
    bool m_eachFace = false;
    bool m_eachFolder = false;
};

}  // namespace vizcrop_tool
