/*
 * Draws a one-line progress display by returning to the start of the line and printing over it,
 * then replaces it with a closing summary. Rates are averages since construction, not recent
 * speed, so a Progress should be made just before the work starts.
 */
#include "run/Progress.h"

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

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// A single frame gets no bar. The last drawing is set one interval back so that the first update()
// draws at once; this needs m_start declared before m_lastDrawn.
Progress::Progress(int totalFrames, bool enabled)
    : m_total(totalFrames),
      m_enabled(enabled && totalFrames != 1),
      m_start(std::chrono::steady_clock::now()),
      m_lastDrawn(m_start - kRedrawInterval) {}

void Progress::update(int done) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // The frame that completes a known total skips the wait, so the bar ends full.
    if ((m_total == 0 || done < m_total) && now - m_lastDrawn < kRedrawInterval) return;
    m_lastDrawn = now;
    const double elapsed = secondsSince(m_start);
    if (m_total == 0) {
        // A stream that does not say how long it is: a count, no bar.
        std::printf("\r%d frames  %.1f frames/s ", done, elapsed > 0 ? done / elapsed : 0.0);
        std::fflush(stdout);
        return;
    }
    // Rounds down: 50 of 200 frames gives 7 marks and 23 dots. `done` must stay within 0 and the
    // total, or a string length goes negative.
    const int filled = done * kBarWidth / m_total;
    std::printf("\r[%s%s] %d/%d frames  %.1f frames/s ", std::string(filled, '#').c_str(),
                std::string(kBarWidth - filled, '.').c_str(), done, m_total,
                elapsed > 0 ? done / elapsed : 0.0);
    std::fflush(stdout);
}

void Progress::finish(int done) {
    const double elapsed = secondsSince(m_start);
    if (m_enabled) std::printf("\r%*s\r", kBarWidth + 40, "");
    std::printf("%d frame%s processed in %.2f s (%.1f frames/s)\n", done, done == 1 ? "" : "s",
                elapsed, elapsed > 0 ? done / elapsed : 0.0);
    std::fflush(stdout);
}

}  // namespace vizcrop_tool
