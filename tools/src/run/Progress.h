// A progress bar for many-frame crops, drawn on standard output (standard
// error when the frames go to standard output) only when it is a terminal, and the
// closing count of frames and frames per second.
#pragma once

#include <chrono>
#include <cstdio>

namespace vizcrop_tool {

class Progress {
public:
    // `enabled` decides whether the bar is drawn at all; a total of 0 means
    // the length of a stream is unknown, and only a count is drawn.
    Progress(int totalFrames, bool enabled);
    // Records that `done` frames are finished.
    void update(int done);
    // Clears the bar and prints "N frames processed in T s (F frames/s)".
    void finish(int done);

private:
    int m_total;
    bool m_enabled;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

// Whether standard output is a terminal.
bool stdoutIsTerminal();

}  // namespace vizcrop_tool
