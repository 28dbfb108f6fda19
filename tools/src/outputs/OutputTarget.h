// One output path, opened so that writing it never harms a file the tool did
// not make:
// - a regular file (new, or an existing one with --force) is written under a
//   temporary name in its folder and renamed into place when complete,
//   keeping the mode of the file it replaces; until then the old file is
//   untouched, and an interrupted run leaves no temporary file behind;
// - a symbolic link is followed: its target is written as above, the link
//   stays;
// - a FIFO, a character device and "-" (standard output) are written into
//   directly, without --force.
// Anything else (a folder, a block device, a socket) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outputs/TemporaryFiles.h"

namespace vizcrop_tool {

class OutputTarget {
public:
    // Checks and opens `path`, so every output is known to be writable before
    // any frame is cropped. Throws a file ToolError that says why not.
    OutputTarget(const std::string& path, bool force);
    ~OutputTarget();  // removes the temporary file unless committed
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // The path as the user gave it.
    const std::string& path() const { return m_path; }
    bool isStandardOutput() const { return m_path == "-"; }
    // Written into as it is (standard output, a FIFO, a device), so what is
    // written reaches a reader at once, commit() or not.
    bool isDirect() const { return m_temporary.empty(); }
    // How messages name it: "standard output", or the path in quotes.
    std::string describe() const;

    void write(const uint8_t* bytes, size_t size);
    void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
    void write(const std::string& text) {
        write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Makes the output complete: closes it and renames a temporary file into
    // place.
    void commit();

private:
    void openDirect(const std::string& resolved);
    void openTemporary(const std::string& resolved, bool exists, unsigned mode);

    std::string m_path;
    std::string m_final;      // where a temporary file goes; empty when direct
    std::string m_temporary;  // empty when direct
    int m_fd = -1;
    ListedTemporaryFile m_listing;  // of the temporary file, while it exists
    bool m_committed = false;
};

// Standard output as the frames' own channel: from the first call on,
// everything else the process prints to standard output goes to standard
// error instead. Returns a new descriptor of the original standard output.
int takeStandardOutputForFrames();

}  // namespace vizcrop_tool
