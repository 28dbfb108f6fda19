// Output files that appear whole or not at all: each is written under a
// temporary name beside its final one and renamed into place when complete,
// so a failed run leaves any earlier file of that name as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vizcrop_tool {

// Throws a file ToolError when `path` cannot be an output: it exists and
// `force` is false, it is a folder, or its folder does not exist.
void checkOutputPath(const std::string& path, bool force);

class PendingFile {
public:
    explicit PendingFile(std::string path);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& temporaryPath() const { return m_temporary; }
    // Renames the temporary file to the final name.
    void commit();

private:
    std::string m_path;
    std::string m_temporary;
    bool m_committed = false;
};

// A raw stream of frames written one after the other.
class RawWriter {
public:
    explicit RawWriter(const std::string& path);
    ~RawWriter();
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;

    void write(const uint8_t* bytes, size_t size);
    void commit();

private:
    PendingFile m_file;
    std::FILE* m_stream;
};

}  // namespace vizcrop_tool
