/*
 * Points the standard output descriptor at an in-memory file for a guard's lifetime, then restores
 * it and optionally replays the captured lines to standard error.
 */
#include "LibraryChatter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vizcrop_tool {
namespace {

bool g_show = false;

}  // namespace

void showLibraryChatter(bool show) { g_show = show; }

LibraryChatterGuard::LibraryChatterGuard() {
    // Text already buffered must leave first, or it would land in the capture.
    std::fflush(stdout);
    m_capture = memfd_create("vizcrop-library-output", MFD_CLOEXEC);
    m_saved = m_capture >= 0 ? dup(STDOUT_FILENO) : -1;
    if (m_saved >= 0) dup2(m_capture, STDOUT_FILENO);
}

LibraryChatterGuard::~LibraryChatterGuard() {
    // Flushed before the descriptor is restored, so that buffered library text still goes into the
    // capture.
    std::fflush(stdout);
    if (m_saved >= 0) {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    if (m_capture >= 0) {
        if (g_show) forward();
        close(m_capture);
    }
}

void LibraryChatterGuard::forward() const {
    std::string text;
    char chunk[4096];
    // The duplicated descriptor shares its file offset, which the writes left at the end.
    lseek(m_capture, 0, SEEK_SET);
    for (ssize_t got; (got = read(m_capture, chunk, sizeof(chunk))) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            std::fprintf(stderr, "library:%s\n", text.substr(start, end - start).c_str());
        }
        start = end + 1;
    }
}

}  // namespace vizcrop_tool
