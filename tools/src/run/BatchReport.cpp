/*
 * Counts the results of a batch's photos as worker threads report them, keeps a progress bar on
 * the terminal's last line, and turns the counts into a summary and an exit code. Every public
 * method takes the one mutex; the private ones whose names end in Locked rely on the caller
 * holding it. A message is printed by clearing the bar, writing the line and forcing a redraw.
 * Once finish() has run, later results are neither counted nor printed.
 */
#include "run/BatchReport.h"

#include <algorithm>
#include <cstring>

#include "rects/RectSchedule.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

constexpr int kBarWidth = 30;
// The 60 columns beyond the bar are for the brackets, the counts and the rate. Text added to the
// bar line must still fit, or clearLocked() leaves its end on the screen.
constexpr int kLineWidth = kBarWidth + 60;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// The last draw is set one interval in the past, so the first result draws the bar at once. This
// reads m_start, which therefore has to be declared before m_lastDrawn.
BatchReport::BatchReport(int photos, bool faces, bool bar)
    : m_photos(photos),
      m_faces(faces),
      m_bar(bar),
      m_start(std::chrono::steady_clock::now()),
      m_lastDrawn(m_start - kRedrawInterval) {}

void BatchReport::done(int faces) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    ++m_done;
    m_facesFound += faces;
    drawLocked(false);
}

// `number` is kept beside the path because workers finish in no fixed order; photosWithoutFace()
// sorts by it.
void BatchReport::noFace(int number, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    ++m_done;
    m_noFace.emplace_back(number, path);
    clearLocked();
    std::fprintf(stderr, "vizcrop: no face in %s\n", path.c_str());
    drawLocked(true);
}

void BatchReport::failed(const std::string& path, const std::string& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    ++m_done;
    ++m_failed;
    clearLocked();
    std::fprintf(stderr, "vizcrop: error: %s: %s\n", path.c_str(), message.c_str());
    drawLocked(true);
}

// Counts as done so that the bar can reach its end; finish() takes these photos out of the
// processed number and the rate.
void BatchReport::skipped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    ++m_done;
    ++m_skipped;
    drawLocked(false);
}

// Touches no photo count and leaves the bar alone; the folder is only named by finish().
void BatchReport::madeFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_madeFolders.push_back(path);
}

void BatchReport::note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    clearLocked();
    std::fprintf(stderr, "%s\n", line.c_str());
    drawLocked(true);
}

// The lock is held for the whole section, so rectangles of photos from different workers do not
// mix. The stream stays the caller's to close.
void BatchReport::printRects(const std::string& path, const std::vector<RectPair>& pairs,
                             bool withAngles, std::FILE* stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    clearLocked();
    std::fputs(sectionLine(path).c_str(), stream);
    for (const RectPair& pair : pairs) {
        std::fprintf(stream, "0,%s\n", sourceText(pair, withAngles).c_str());
    }
    // Flushed before the bar is drawn again, so that the section does not come out in the middle
    // of it.
    std::fflush(stream);
    drawLocked(true);
}

void BatchReport::drawLocked(bool force) {
    if (!m_bar) return;
    const auto now = std::chrono::steady_clock::now();
    // Without `force`, redraws within 100 ms of the last are dropped, except for the final photo,
    // so that the bar ends full.
    if (!force && m_done < m_photos && now - m_lastDrawn < kRedrawInterval) return;
    m_lastDrawn = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Whole-number division: 50 of 120 photos fill 12 of the 30 places. More results than photos
    // would make the count of dots negative, so each photo must be reported once only.
    const int filled = m_photos > 0 ? m_done * kBarWidth / m_photos : 0;
    std::printf("\r[%s%s] %d/%d photos", std::string(filled, '#').c_str(),
                std::string(kBarWidth - filled, '.').c_str(), m_done, m_photos);
    if (m_faces) std::printf("  %s", plural(m_facesFound, "face", "faces").c_str());
    std::printf("  %.1f photos/s ", elapsed > 0 ? m_done / elapsed : 0.0);
    std::fflush(stdout);
    m_drawn = true;
}

void BatchReport::clearLocked() {
    if (!m_drawn) return;
    // Overwrites the line with blanks and returns to its start. The flush that follows matters:
    // standard output is buffered, and the blanks could otherwise land on a message already sent
    // to standard error.
    std::printf("\r%*s\r", kLineWidth, "");
    std::fflush(stdout);
    m_drawn = false;
}

int BatchReport::finish(int signal) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, before anything is printed, so a worker still waiting for the mutex
    // finds it and returns without drawing over the summary.
    m_finished = true;
    clearLocked();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const int noFace = static_cast<int>(m_noFace.size());
    // Failures and photos without a face stay in this number: 10 done with 4 skipped gives 6
    // processed.
    const int processed = m_done - m_skipped;
    std::string summary = plural(processed, "photo", "photos") + " processed in ";
    char timing[64];
    std::snprintf(timing, sizeof(timing), "%.2f s (%.1f photos/s)", elapsed,
                  elapsed > 0 ? processed / elapsed : 0.0);
    summary += timing;
    if (m_faces) {
        summary += ": " + plural(m_facesFound, "face", "faces") + ", " +
                   plural(noFace, "photo", "photos") + " without a face";
    }
    summary += std::string(m_faces ? ", " : ": ") + plural(m_failed, "failure", "failures");
    if (m_skipped > 0) summary += ", " + std::to_string(m_skipped) + " skipped (written before)";
    if (!m_madeFolders.empty()) {
        // The folders of the templates' fixed parts come first; those made
        // for single photos are counted beyond the first few.
        constexpr size_t kNamed = 5;
        const int made = static_cast<int>(m_madeFolders.size());
        summary += "; made " + plural(made, "folder", "folders") + ":";
        for (size_t i = 0; i < m_madeFolders.size() && i < kNamed; ++i) {
            summary += std::string(i ? ", '" : " '") + m_madeFolders[i] + "'";
        }
        // Seven folders give the count 7, the first five names and then "and more".
        if (m_madeFolders.size() > kNamed) summary += " and more";
    }
    if (signal != 0) {
        // Photos that a worker had begun but not reported count as not done. sigabbrev_np gives
        // "INT" for SIGINT, hence the prefix, and null for an unknown number, so `signal` must be
        // a real one.
        const int left = m_photos - m_done;
        summary += std::string("; stopped by SIG") + sigabbrev_np(signal) + ", " +
                   plural(left, "photo", "photos") + " not done";
    }
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);
    if (m_failed > 0) return kExitSomeFailed;
    // m_done includes skipped photos, so three without a face and one skipped give
    // kExitSomeNoFace, not kExitNoFace.
    if (m_faces && noFace == m_done) return kExitNoFace;
    if (noFace > 0) return kExitSomeNoFace;
    return kExitOk;
}

std::vector<std::string> BatchReport::photosWithoutFace() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sorts a copy, which leaves the member in order of arrival and lets the method be const.
    // Pairs compare by number first.
    std::vector<std::pair<int, std::string>> sorted = m_noFace;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> paths;
    for (const auto& [number, path] : sorted) paths.push_back(path);
    return paths;
}

}  // namespace vizcrop_tool
