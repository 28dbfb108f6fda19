/*
 * Stops an output from landing on an input by looking it up in two maps, one keyed by path and one
 * by device and inode. The constructor fills both from the inputs, match() searches identity first
 * and then paths, and refuse() throws on a hit.
 */
#include "outputs/Originals.h"

#include <sys/stat.h>

#include <filesystem>

#include "ToolError.h"

namespace vizcrop_tool {

namespace fs = std::filesystem;

std::string wholePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

std::string resolvedPath(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    // If resolving fails, the unresolved absolute path stands in, so there is still a key to
    // compare.
    return error ? wholePath(path) : resolved.string();
}

Originals::Originals(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty() || path == "-") continue;
        m_byPath.emplace(wholePath(path), path);
        m_byPath.emplace(resolvedPath(path), path);
        struct stat status {};
        // An input that stat cannot find is still known by its paths, but has no identity entry.
        if (stat(path.c_str(), &status) == 0) {
            m_byIdentity.emplace(std::make_pair(status.st_dev, status.st_ino), path);
        }
    }
}

const std::string* Originals::match(const std::string& output) const {
    // Testing m_byPath alone is enough, as every recorded input has an entry there.
    if (output.empty() || output == "-" || m_byPath.empty()) return nullptr;
    struct stat status {};
    if (stat(output.c_str(), &status) == 0) {
        // Two hard links share device and inode, so an output is matched here even when its path
        // is unlike the input's.
        const auto same = m_byIdentity.find({status.st_dev, status.st_ino});
        if (same != m_byIdentity.end()) return &same->second;
    }
    for (const std::string& path : {wholePath(output), resolvedPath(output)}) {
        const auto same = m_byPath.find(path);
        // The result points at the map's value, not at the temporary `path`, so it lasts beyond
        // the loop.
        if (same != m_byPath.end()) return &same->second;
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
    for (const auto& [path, given] : m_byPath) paths.push_back(path);
    return paths;
}

}  // namespace vizcrop_tool
