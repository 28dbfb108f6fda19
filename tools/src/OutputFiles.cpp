/*
 * Checks an output path and writes a file that takes its final name only on commit. RawWriter
 * sends its bytes to the temporary path of the PendingFile it holds, and its commit closes the
 * stream before the rename. Without a commit, the destructors close the stream and then remove the
 * temporary file.
 */
#include "OutputFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace vizcrop_tool {

namespace fs = std::filesystem;

void checkOutputPath(const std::string& path, bool force) {
    std::error_code error;
    const fs::path target(path);
    if (fs::is_directory(target, error)) {
        throw FileError("cannot write '" + path + "': it is a folder");
    }
    if (fs::exists(target, error) && !force) {
        throw FileError("'" + path + "' already exists; add --force to write over it");
    }
    const fs::path folder = target.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        throw FileError("cannot write '" + path + "': folder '" + folder.string() +
                        "' does not exist");
    }
}

// The temporary name is built from m_path, since `path` has been moved from by then. The process
// number keeps two runs apart.
PendingFile::PendingFile(std::string path)
    : m_path(std::move(path)),
      m_temporary(m_path + ".vizcrop-" + std::to_string(getpid()) + ".tmp") {}

PendingFile::~PendingFile() {
    if (!m_committed) std::remove(m_temporary.c_str());
}

void PendingFile::commit() {
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        throw FileError("cannot write '" + m_path + "': " + std::strerror(errno));
    }
    m_committed = true;
}

RawWriter::RawWriter(const std::string& path)
    : m_file(path), m_stream(std::fopen(m_file.temporaryPath().c_str(), "wb")) {
    if (!m_stream) throw FileError("cannot write '" + path + "': " + std::strerror(errno));
}

RawWriter::~RawWriter() {
    if (m_stream) std::fclose(m_stream);
}

void RawWriter::write(const uint8_t* bytes, size_t size) {
    if (std::fwrite(bytes, 1, size, m_stream) != size) {
        throw FileError("cannot write '" + m_file.path() + "': " + std::strerror(errno));
    }
}

void RawWriter::commit() {
    // Closing writes out what is still buffered, so a write error may first show here. The stream
    // is cleared either way, or the destructor would close it again.
    const bool ok = std::fclose(m_stream) == 0;
    m_stream = nullptr;
    if (!ok) throw FileError("cannot write '" + m_file.path() + "': " + std::strerror(errno));
    m_file.commit();
}

}  // namespace vizcrop_tool
