#include "outputs/TemporaryFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ToolError.h"

namespace vizcrop_tool {

// An entry of the list: once made it stays on it for the life of the
// process (the handler may be walking it), free for the next file when its
// own is unlisted.
struct ListedTemporaryFile::Entry {
    enum State : int { kFree, kFilling, kListed, kRemoving };
    std::atomic<int> state{kFilling};
    Entry* next = nullptr;
    char path[PATH_MAX];
};

namespace {

using Entry = ListedTemporaryFile::Entry;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

std::atomic<Entry*> g_first{nullptr};
std::atomic<bool> g_holding{false};
std::atomic<int> g_pending{0};
int g_wake[2] = {-1, -1};  // a pipe: the held signal's number, or 0 to stop waiting
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler changes these");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads this");
static_assert(std::atomic<Entry*>::is_always_lock_free, "the signal handler reads this");

void removeAndReraise(int signal) {
    for (Entry* entry = g_first.load(); entry; entry = entry->next) {
        // Marked first, so no thread gives the entry to another file while
        // its path is read.
        int listed = Entry::kListed;
        if (entry->state.compare_exchange_strong(listed, Entry::kRemoving)) unlink(entry->path);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Outside the handler the signal is not blocked; inside it, it arrives
    // as the handler returns.
    raise(signal);
}

void onSignal(int signal) {
    if (signal != SIGPIPE && g_holding.load()) {
        int none = 0;
        if (g_pending.compare_exchange_strong(none, signal)) {
            const int saved = errno;
            const unsigned char number = static_cast<unsigned char>(signal);
            if (write(g_wake[1], &number, 1) < 0) {
                // The waiter sees pendingSignal() when it stops.
            }
            errno = saved;
            return;
        }
    }
    removeAndReraise(signal);
}

}  // namespace

void removeTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    // A held signal must not cut a worker's read or write short.
    action.sa_flags = SA_RESTART;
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

void holdSignals() {
    if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC) != 0) {
        throw FileError(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    g_holding.store(true);
}

int waitForHeldSignal() {
    unsigned char number = 0;
    while (read(g_wake[0], &number, 1) < 0 && errno == EINTR) {
    }
    return number;
}

void stopWaitingForSignals() {
    const unsigned char stop = 0;
    while (write(g_wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
}

int pendingSignal() { return g_pending.load(); }

void endBySignal(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    removeAndReraise(signal);
    _exit(128 + signal);  // a signal the caller had ignored
}

ListedTemporaryFile::ListedTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) throw FileError("the path '" + path + "' is too long");
    Entry* entry = nullptr;
    for (Entry* free = g_first.load(); free && !entry; free = free->next) {
        int state = Entry::kFree;
        if (free->state.compare_exchange_strong(state, Entry::kFilling)) entry = free;
    }
    if (!entry) {
        entry = new Entry;  // kFilling until its path is in
        entry->next = g_first.load();
        while (!g_first.compare_exchange_weak(entry->next, entry)) {
        }
    }
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    entry->state.store(Entry::kListed);
    m_entry = entry;
}

ListedTemporaryFile::ListedTemporaryFile(ListedTemporaryFile&& other) noexcept
    : m_entry(std::exchange(other.m_entry, nullptr)) {}

ListedTemporaryFile& ListedTemporaryFile::operator=(ListedTemporaryFile&& other) noexcept {
    if (this != &other) {
        unlist();
        m_entry = std::exchange(other.m_entry, nullptr);
    }
    return *this;
}

void ListedTemporaryFile::unlist() {
    if (!m_entry) return;
    // An entry the handler is removing stays so: the process ends.
    int listed = Entry::kListed;
    m_entry->state.compare_exchange_strong(listed, Entry::kFree);
    m_entry = nullptr;
}

}  // namespace vizcrop_tool
