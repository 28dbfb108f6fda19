// The files a run reads (its photos or stream, its rectangle file, its
// landmark model), which no output may ever be: an output is refused when
// it is one of them by identity (device and inode, symbolic links
// followed), or by path, whatever --force says.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vizcrop_tool {

class Originals {
public:
    // "-" (standard input) is no file and is left out.
    explicit Originals(const std::vector<std::string>& paths);

    // Throws a usage ToolError naming both when `output` is one of them.
    void refuse(const std::string& output) const;
    // The one `output` is, or nullptr.
    const std::string* match(const std::string& output) const;
    // Each as an absolute path without "." or "..", as given and with its
    // links resolved, for matching names that are not made yet.
    std::vector<std::string> wholePaths() const;

private:
    // Each file as given, by its whole path, its resolved path and its
    // identity.
    std::map<std::string, std::string> m_byPath;
    std::map<std::pair<dev_t, ino_t>, std::string> m_byIdentity;
};

// `path` absolute and lexically normal.
std::string wholePath(const std::string& path);
// `path` with the links of every part that exists resolved.
std::string resolvedPath(const std::string& path);

}  // namespace vizcrop_tool
