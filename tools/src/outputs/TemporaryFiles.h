// Temporary output files that must not outlive the process: each is listed
// here while it exists, by the output that makes it, and SIGINT, SIGTERM,
// SIGHUP or SIGPIPE removes every listed file before the process ends by
// that signal (so a shell sees 130, 143, 129 or 141). The list grows with
// the outputs open at once and has no fixed size; its entries are taken and
// given back with atomic exchanges, so two threads never take one, and the
// handler only walks it, calls unlink and re-raises, all async-signal-safe.
#pragma once

#include <string>

namespace vizcrop_tool {

// Installs the handlers; call once, before the first temporary file.
void removeTemporaryFilesOnSignals();

// From this call on, the first SIGINT, SIGTERM or SIGHUP is held rather
// than acted on: waitForHeldSignal() returns it, and the caller ends its
// work in good order (a batch tells and lists what it finished) and then
// calls endBySignal(). A second one, and SIGPIPE, still end the process at
// once, temporary files removed.
void holdSignals();
// Blocks until a held signal comes, and returns it, or until
// stopWaitingForSignals() (0). For one thread.
int waitForHeldSignal();
void stopWaitingForSignals();
// The held signal, 0 while none came. Safe from any thread.
int pendingSignal();
// Removes every listed temporary file and ends the process by `signal`, as
// the handler does.
[[noreturn]] void endBySignal(int signal);

// One temporary file on the list, for as long as this lives (or until
// unlist()).
class ListedTemporaryFile {
public:
    ListedTemporaryFile() = default;
    // Throws a file ToolError for a path too long to list.
    explicit ListedTemporaryFile(const std::string& path);
    ~ListedTemporaryFile() { unlist(); }
    ListedTemporaryFile(ListedTemporaryFile&& other) noexcept;
    ListedTemporaryFile& operator=(ListedTemporaryFile&& other) noexcept;
    ListedTemporaryFile(const ListedTemporaryFile&) = delete;
    ListedTemporaryFile& operator=(const ListedTemporaryFile&) = delete;

    // Takes the file off the list (once renamed into place or removed).
    void unlist();

    struct Entry;

private:
    Entry* m_entry = nullptr;
};

}  // namespace vizcrop_tool
