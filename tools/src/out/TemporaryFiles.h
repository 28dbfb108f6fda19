// Temporary output files that must not outlive the process: each is listed
// here while it exists, and SIGINT, SIGTERM, SIGHUP or SIGPIPE removes every
// listed file before the process ends by that signal (so a shell sees 130,
// 143, 129 or 141). The handler only calls unlink and re-raises, both
// async-signal-safe, and reads the list through lock-free atomics.
#pragma once

#include <string>

namespace vizcrop_tool {

// Installs the handlers; call once, before the first temporary file.
void removeTemporaryFilesOnSignals();

// Lists a temporary file; returns its slot. Throws when the list is full.
int listTemporaryFile(const std::string& path);
// Takes a file off the list (once renamed into place or removed).
void unlistTemporaryFile(int slot);

}  // namespace vizcrop_tool
