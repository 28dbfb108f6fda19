/*
 * Serves an input's bytes in order from one descriptor, opened here or borrowed from standard
 * input. peek() fills a buffer that read() drains before it goes to the descriptor; the other
 * readers pull through read(), so they see the peeked bytes too. readFd() alone calls the system's
 * read, and it keeps the end-of-input state they share. peek() must come first, because it
 * replaces the buffer with bytes from wherever the descriptor stands.
 */
#include "in/InputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "StandardStreams.h"
#include "ToolError.h"

namespace vizcrop_tool {

InputStream::InputStream(const std::string& path)
    : m_name(path == "-" ? "standard input" : "'" + path + "'") {
    if (path == "-") {
        if (standardStreamWasClosed(STDIN_FILENO)) throw FileError("standard input is closed");
        m_fd = STDIN_FILENO;
        // Someone at a terminal who left out the pipe would otherwise see
        // nothing happen.
        if (isatty(m_fd) == 1) {
            std::fputs("vizcrop: waiting for frames on standard input, a terminal; pipe or "
                       "redirect a Y4M or raw stream into vizcrop (Ctrl-D ends the input)\n",
                       stderr);
        }
    } else {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) throw FileError("cannot open " + m_name + ": " + std::strerror(errno));
        // Set only for a descriptor opened here, so standard input is left open for the rest of
        // the process.
        m_ownsFd = true;
    }
    struct stat status {};
    if (fstat(m_fd, &status) != 0) {
        // close() may overwrite errno, so it is saved first. The close is done by hand because the
        // destructor does not run when a constructor throws.
        const int error = errno;
        if (m_ownsFd) close(m_fd);
        throw FileError("cannot read " + m_name + ": " + std::strerror(error));
    }
    if (S_ISDIR(status.st_mode)) {
        if (m_ownsFd) close(m_fd);
        throw FileError(m_name + " is a folder, not an image file");
    }
    if (S_ISREG(status.st_mode)) m_length = static_cast<uint64_t>(status.st_size);
}

InputStream::~InputStream() {
    if (m_ownsFd) close(m_fd);
}

std::vector<uint8_t> InputStream::peek(size_t size) {
    m_peeked.resize(size);
    // The read fills the buffer at its full size before the outer resize cuts it to what arrived.
    m_peeked.resize(readFd(m_peeked.data(), size));
    m_peekedUsed = 0;
    return m_peeked;
}

size_t InputStream::read(uint8_t* bytes, size_t size) {
    // With 12 peeked bytes unused, a read of 20 copies those 12 and asks the descriptor for 8.
    const size_t fromPeek = std::min(size, m_peeked.size() - m_peekedUsed);
    if (fromPeek) std::memcpy(bytes, m_peeked.data() + m_peekedUsed, fromPeek);
    m_peekedUsed += fromPeek;
    return fromPeek + readFd(bytes + fromPeek, size - fromPeek);
}

size_t InputStream::readFd(uint8_t* bytes, size_t size) {
    size_t done = 0;
    // A terminal's end (Ctrl-D) is one empty read, not a lasting state: the
    // end is remembered, so that no later read waits for more.
    while (done < size && !m_ended) {
        // A pipe may hand over less than was asked for, so one short read does not mean the end;
        // only an empty one does.
        const ssize_t got = ::read(m_fd, bytes + done, size - done);
        if (got == 0) {
            m_ended = true;
            break;
        }
        if (got < 0) {
            // A signal came before any byte was transferred, so nothing is lost by trying again.
            if (errno == EINTR) continue;
            throw FileError("cannot read " + m_name + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t InputStream::readGrowing(std::vector<uint8_t>* bytes, size_t size) {
    // The first step: small enough to cost nothing, large enough that a
    // frame of ordinary size needs few steps.
    constexpr size_t kFirstStep = size_t{1} << 20;
    size_t done = 0;
    while (done < size) {
        // Memory the vector already holds came from data read before.
        const size_t step = std::max({kFirstStep, done, bytes->capacity() - done});
        // Asking for 5 MiB into an empty vector goes through targets of 1, 2, 4 and 5 MiB.
        // Comparing what is left with the step keeps the target from passing size.
        const size_t target = size - done <= step ? size : done + step;
        bytes->resize(target);
        const size_t got = read(bytes->data() + done, target - done);
        done += got;
        if (done < target) break;
    }
    bytes->resize(done);
    return done;
}

std::vector<uint8_t> InputStream::readAll() {
    std::vector<uint8_t> bytes;
    // The length only saves reallocations; the loop runs until read() gives nothing, so the result
    // holds what was really there.
    if (m_length) bytes.reserve(static_cast<size_t>(*m_length));
    uint8_t chunk[65536];
    for (size_t got; (got = read(chunk, sizeof(chunk))) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

bool InputStream::readLine(std::string* line, size_t limit, bool* complete) {
    line->clear();
    if (complete) *complete = false;
    uint8_t byte = 0;
    bool any = false;
    // Going byte by byte leaves everything after the '\n' for the next read. With a limit of 4,
    // "abcd\n" gives "abcd" as incomplete, and the next call returns an empty, complete line.
    while (line->size() < limit && read(&byte, 1) == 1) {
        any = true;
        if (byte == '\n') {
            if (complete) *complete = true;
            return true;
        }
        line->push_back(static_cast<char>(byte));
    }
    return any;
}

}  // namespace vizcrop_tool
