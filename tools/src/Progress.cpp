/*
 * Draws a bar that rewrites its own line with a carriage return, then replaces it with a closing
 * summary. Both take their rates from the time the object was constructed.
 */
#include "Progress.h"

#include <unistd.h>

#include <string>

namespace vizcrop_tool {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool isTerminal(std::FILE* stream) {
    // Standard output is a stand-in stream (see LibraryChatter.h) with no
    // descriptor of its own; its output goes to descriptor 1.
    return isatty(stream == stdout ? STDOUT_FILENO : fileno(stream)) == 1;
}

// The last drawing is dated one interval back so that the first update is drawn at once. This
// reads m_start, which is declared, and so initialised, before m_lastDrawn.
Progress::Progress(int totalFrames, bool enabled, std::FILE* stream)
    : m_total(totalFrames),
      m_enabled(enabled && totalFrames > 1),
      m_stream(stream),
      m_start(std::chrono::steady_clock::now()),
      m_lastDrawn(m_start - kRedrawInterval) {}

void Progress::update(int done) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws are at least 100 ms apart, but the final frame is drawn regardless, so the bar ends
    // full.
    if (done < m_total && now - m_lastDrawn < kRedrawInterval) return;
    m_lastDrawn = now;
    // Expects `done` from 0 to m_total, as the dots take the rest of the width: 45 of 120 gives 11
    // hashes and 19 dots.
    const int filled = m_total ? done * kBarWidth / m_total : kBarWidth;
    const double elapsed = secondsSince(m_start);
    std::fprintf(m_stream, "\r[%s%s] %d/%d frames  %.1f frames/s ",
                 std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                 done, m_total, elapsed > 0 ? done / elapsed : 0.0);
    std::fflush(m_stream);
}

void Progress::finish(int done) {
    const double elapsed = secondsSince(m_start);
    // Overwrites the bar with 70 spaces and returns to the line's start; the summary is printed
    // even when no bar was drawn.
    if (m_enabled) std::fprintf(m_stream, "\r%*s\r", kBarWidth + 40, "");
    std::fprintf(m_stream, "%d frame%s processed in %.2f s (%.1f frames/s)\n", done,
                 done == 1 ? "" : "s", elapsed, elapsed > 0 ? done / elapsed : 0.0);
    std::fflush(m_stream);
}

}  // namespace vizcrop_tool
