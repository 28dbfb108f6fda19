/*
 * Stops an output from landing on an input file. Construction records each input's normalised
 * absolute path, its link-resolved path and, if stat finds it, its device and inode. match()
 * compares an output with these records, and refuse() turns a hit into a UsageError.
 */
#include "out/Originals.h"

#include <sys/stat.h>

#include <filesystem>

#include "ToolError.h"

namespace vizcrop_tool {

namespace fs = std::filesystem;

std::string wholePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // Normalising works on the text alone: in /w, "a/../b.jpg" becomes "/w/b.jpg" and links stay
    // unresolved.
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

std::string resolvedPath(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? wholePath(path) : resolved.string();
}

Originals::Originals(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // An empty name or "-" is not looked up as a file, here or in match().
        if (path.empty() || path == "-") continue;
        Original file;
        file.given = path;
        file.whole = wholePath(path);
        file.resolved = resolvedPath(path);
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) {
            file.exists = true;
            file.device = status.st_dev;
            file.inode = status.st_ino;
        }
        m_files.push_back(std::move(file));
    }
}

const std::string* Originals::match(const std::string& output) const {
    if (output.empty() || output == "-" || m_files.empty()) return nullptr;
    struct stat status {};
    const bool exists = stat(output.c_str(), &status) == 0;
    const std::string whole = wholePath(output);
    const std::string resolved = resolvedPath(output);
    for (const Original& file : m_files) {
        // Catches a hard link, whose paths both differ from the input's. Both `exists` flags are
        // needed, since otherwise device and inode were never filled in.
        const bool same = exists && file.exists && file.device == status.st_dev &&
                          file.inode == status.st_ino;
        // The pointer leads into m_files, so it must not be used after this object is gone.
        if (same || file.whole == whole || file.resolved == resolved) return &file.given;
    }
    return nullptr;
}

void Originals::refuse(const std::string& output) const {
    if (const std::string* original = match(output)) {
        throw UsageError("'" + output + "' is the input '" + *original +
                         "'; vizcrop never writes over a file it reads, --force or not");
    }
}

std::vector<std::string> Originals::wholePaths() const {
    std::vector<std::string> paths;
    for (const Original& file : m_files) {
        paths.push_back(file.whole);
        // The resolved path is added only where it differs, as for an input reached through a
        // link.
        if (file.resolved != file.whole) paths.push_back(file.resolved);
    }
    return paths;
}

}  // namespace vizcrop_tool
