/*
 * Opens an output, sends bytes to its descriptor and, for a regular file, puts the result in place
 * by a rename. The constructor picks the route: standard output, FIFOs and character devices are
 * written directly, regular files through a temporary file beside the target. An empty m_temporary
 * marks the direct route for commit() and the destructor. Call write() as often as needed, then
 * commit() once; destroying the object without it deletes the temporary file.
 */
#include "outputs/OutputTarget.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "StandardStreams.h"
#include "outputs/TemporaryFiles.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

// Follows symbolic links (a dangling one too) to the path they end at.
std::string followLinks(const std::string& path) {
    std::string current = path;
    // The limit ends a cycle such as a -> b -> a, which would otherwise never stop.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof(target) - 1);
        if (length < 0) return current;
        target[length] = '\0';
        const fs::path next(target);
        // A relative target counts from the link's own folder: out/a.png pointing to ../b.png
        // becomes out/../b.png.
        current = next.is_absolute() ? next.string() : (fs::path(current).parent_path() / next).string();
    }
    throw FileError("cannot write " + inQuotes(path) + ": too many levels of symbolic links");
}

}  // namespace

int takeStandardOutputForFrames() {
    // The original standard output, kept for the frames on the first call.
    static int s_frames = -1;
    if (standardStreamWasClosed(STDOUT_FILENO)) {
        throw FileError("standard output is closed; give it a file or a pipe, or write to a "
                        "file with --out FILE");
    }
    if (s_frames < 0) {
        // Text still held by stdio must leave before the descriptor changes, or it would come out
        // on standard error.
        std::fflush(stdout);
        // Duplicates are numbered from 3 so that they never take a standard stream's place. This
        // one must exist before dup2 replaces descriptor 1, or the original output would be lost.
        s_frames = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (s_frames < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            throw FileError(std::string("cannot use standard output: ") + std::strerror(errno));
        }
    }
    // Each caller owns and closes its own duplicate, so s_frames stays open for later calls.
    const int frames = fcntl(s_frames, F_DUPFD_CLOEXEC, 3);
    if (frames < 0) {
        throw FileError(std::string("cannot use standard output: ") + std::strerror(errno));
    }
    return frames;
}

OutputTarget::OutputTarget(const std::string& path, bool force) : m_path(path) {
    if (path == "-") {
        m_fd = takeStandardOutputForFrames();
        return;
    }
    const std::string resolved = followLinks(path);
    struct stat status {};
    if (stat(resolved.c_str(), &status) != 0) {
        // ENOENT can also mean that the folder is missing, which openTemporary reports by name.
        if (errno != ENOENT) {
            throw FileError("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
        }
        openTemporary(resolved, false, 0);
        return;
    }
    if (S_ISDIR(status.st_mode)) throw FileError("cannot write " + inQuotes(path) + ": it is a folder");
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        openDirect(resolved);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileError("cannot write " + inQuotes(path) +
                        ": it is neither a file, a FIFO nor a character device");
    }
    if (!force) throw FileError(inQuotes(path) + " already exists; add --force to write over it");
    // The mask drops the file type and keeps the permission, set-ID and sticky bits.
    openTemporary(resolved, true, status.st_mode & 07777);
}

void OutputTarget::openDirect(const std::string& resolved) {
    // No O_TRUNC and no O_CREAT: a device or FIFO is written as it is.
    m_fd = open(resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) throw FileError("cannot write " + inQuotes(m_path) + ": " + std::strerror(errno));
}

void OutputTarget::openTemporary(const std::string& resolved, bool exists, unsigned mode) {
    const fs::path folder = fs::path(resolved).parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        throw FileError("cannot write " + inQuotes(m_path) + ": folder '" + folder.string() +
                        "' does not exist");
    }
    m_final = resolved;
    for (int attempt = 0; m_fd < 0; ++attempt) {
        // In process 41, a.png is tried as a.png.vizcrop-41.tmp, then a.png.vizcrop-41-1.tmp and
        // so on. O_EXCL makes open fail on a name already taken, so another file is never
        // overwritten.
        m_temporary = resolved + ".vizcrop-" + std::to_string(getpid()) +
                      (attempt ? "-" + std::to_string(attempt) : "") + ".tmp";
        // Listed before it is created, so the file never exists unlisted.
        m_listing = ListedTemporaryFile(m_temporary);
        m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) break;
        // Saved at once, since unlist() may change errno.
        const int failure = errno;
        m_listing.unlist();
        if (failure != EEXIST || attempt == 100) {
            throw FileError("cannot write " + inQuotes(m_path) + ": " + std::strerror(failure));
        }
    }
    // The umask has already trimmed the 0666 given to open; fchmod ignores the umask and so
    // restores the old mode exactly.
    if (exists && fchmod(m_fd, mode) != 0) {
        throw FileError("cannot write " + inQuotes(m_path) + ": cannot keep its mode: " +
                        std::strerror(errno));
    }
}

OutputTarget::~OutputTarget() {
    if (m_fd >= 0) close(m_fd);
    if (!m_committed && !m_temporary.empty()) unlink(m_temporary.c_str());
    m_listing.unlist();
}

std::string OutputTarget::describe() const {
    return isStandardOutput() ? "standard output" : inQuotes(m_path);
}

void OutputTarget::write(const uint8_t* bytes, size_t size) {
    while (size > 0) {
        // A single call may take fewer bytes than asked, as pipes often do, so the loop moves on
        // by what was taken.
        const ssize_t done = ::write(m_fd, bytes, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            throw FileError("cannot write " + describe() + ": " + std::strerror(errno));
        }
        bytes += done;
        size -= static_cast<size_t>(done);
    }
}

void OutputTarget::commit() {
    const int fd = m_fd;
    // Cleared before close, so the destructor cannot close the same number again even when close
    // fails.
    m_fd = -1;
    // close can report a delayed write error, so it is checked before the rename replaces the old
    // file.
    if (close(fd) != 0) {
        throw FileError("cannot write " + inQuotes(m_path) + ": " + std::strerror(errno));
    }
    if (m_temporary.empty()) {
        m_committed = true;
        return;
    }
    if (std::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
        throw FileError("cannot write " + inQuotes(m_path) + ": " + std::strerror(errno));
    }
    m_committed = true;
    m_listing.unlist();
}

}  // namespace vizcrop_tool
