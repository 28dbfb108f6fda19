// The library's colour converter prints status lines on standard output
// ("Color convert status 0", ...). The tool keeps them out of its own
// output: while a LibraryChatterGuard lives on a thread, whatever that
// thread prints on standard output is held back, and passed on to standard
// error as "library:" lines when shown. Other threads print as usual, so a
// worker's crop cannot swallow (or be mixed into) what the writer prints.
#pragma once

namespace vizcrop_tool {

// Sets up the routing of standard output; call once on the main thread
// before any other thread prints. `shown`: pass held lines on to standard
// error.
void routeLibraryChatter(bool shown);

class LibraryChatterGuard {
public:
    LibraryChatterGuard();
    ~LibraryChatterGuard();
    LibraryChatterGuard(const LibraryChatterGuard&) = delete;
    LibraryChatterGuard& operator=(const LibraryChatterGuard&) = delete;
};

}  // namespace vizcrop_tool
