#include "library/LibraryChatter.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace vizcrop_tool {
namespace {

std::atomic<bool> g_shown{false};
thread_local int t_guards = 0;
thread_local std::string t_held;

// The write function of the stream that stands in for standard output.
// Threads outside a guard write straight to file descriptor 1, which keeps
// the stream unbuffered: every printf reaches the descriptor before it
// returns, so nothing of one thread waits in a buffer another flushes.
ssize_t writeRouted(void*, const char* data, size_t size) {
    if (t_guards > 0) {
        t_held.append(data, size);
        return static_cast<ssize_t>(size);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(STDOUT_FILENO, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(wrote);
    }
    return static_cast<ssize_t>(size);
}

void passOnHeld() {
    if (g_shown) {
        size_t start = 0;
        while (start < t_held.size()) {
            size_t end = t_held.find('\n', start);
            if (end == std::string::npos) end = t_held.size();
            if (end > start) {
                std::fprintf(stderr, "library:%s\n", t_held.substr(start, end - start).c_str());
            }
            start = end + 1;
        }
    }
    t_held.clear();
}

}  // namespace

void routeLibraryChatter(bool shown) {
    g_shown = shown;
    static std::FILE* const routed = [] {
        std::fflush(stdout);
        std::FILE* stream = fopencookie(nullptr, "w", {nullptr, writeRouted, nullptr, nullptr});
        if (!stream) return stdout;
        std::setvbuf(stream, nullptr, _IONBF, 0);
        // glibc lets a program point stdout at another stream; printf in the
        // library then goes through it too.
        stdout = stream;
        return stream;
    }();
    (void)routed;
}

LibraryChatterGuard::LibraryChatterGuard() { ++t_guards; }

LibraryChatterGuard::~LibraryChatterGuard() {
    if (--t_guards == 0) passOnHeld();
}

}  // namespace vizcrop_tool
