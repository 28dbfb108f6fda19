#include "out/TemporaryFiles.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

constexpr int kSlots = 16;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

char g_paths[kSlots][PATH_MAX];
std::atomic<bool> g_listed[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these");

void removeAndReraise(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_listed[slot].load()) unlink(g_paths[slot]);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

void removeTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndReraise;
    sigemptyset(&action.sa_mask);
    // Every handled signal is held while the handler runs, so a second one
    // cannot interrupt the removal; the re-raised one arrives when it returns.
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal the caller chose to ignore (nohup, a shell's background
        // job) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int listTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) throw FileError("the path '" + path + "' is too long");
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_listed[slot].load()) continue;
        std::memcpy(g_paths[slot], path.c_str(), path.size() + 1);
        g_listed[slot].store(true);
        return slot;
    }
    throw FileError("too many outputs at once (at most " + std::to_string(kSlots) + ")");
}

void unlistTemporaryFile(int slot) {
    if (slot >= 0 && slot < kSlots) g_listed[slot].store(false);
}

}  // namespace vizcrop_tool
