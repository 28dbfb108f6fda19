// The library's colour converter prints status lines on standard output
// ("Color convert status 0", ...). While a LibraryChatterGuard lives,
// standard output goes into memory instead, so the tool's own output stays
// clean; when shown, the lines are passed on to standard error afterwards,
// each prefixed "library:".
#pragma once

namespace vizcrop_tool {

// Whether captured lines are passed on (--verbose); off at start.
void showLibraryChatter(bool show);

class LibraryChatterGuard {
public:
    LibraryChatterGuard();
    ~LibraryChatterGuard();
    LibraryChatterGuard(const LibraryChatterGuard&) = delete;
    LibraryChatterGuard& operator=(const LibraryChatterGuard&) = delete;

private:
    void forward() const;

    int m_capture = -1;
    int m_saved = -1;
};

}  // namespace vizcrop_tool
