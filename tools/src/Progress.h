// A progress bar for many-frame crops, drawn on its stream (standard output,
// or standard error when standard output carries data) only when that is a
// terminal, and the closing count of frames and frames per second.
#pragma once

#include <chrono>
#include <cstdio>

namespace vizcrop_tool {

class Progress {
   public:
    // `enabled` decides whether the bar is drawn at all.
    Progress(int totalFrames, bool enabled, std::FILE* stream = stdout);
    // Records that `done` frames are finished.
    void update(int done);
    // Clears the bar and prints "N frames processed in T s (F frames/s)".
    void finish(int done);

   private:
    int m_total;
    bool m_enabled;
    std::FILE* m_stream;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

// Whether the stream is a terminal.
bool isTerminal(std::FILE* stream);
inline bool stdoutIsTerminal() { return isTerminal(stdout); }

}  // namespace vizcrop_tool
