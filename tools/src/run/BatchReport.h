// What a batch tells while it runs and when it ends, from any worker
// thread: a progress bar on a terminal (photos done, faces found, photos a
// second), each photo without a face and each failure on standard error one
// a line, and a closing summary on standard output.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"

namespace vizcrop_tool {

class BatchReport {
public:
    // `faces`: the batch looks for faces, and the bar and the summary count
    // them. `bar`: draw the progress bar (standard output is a terminal).
    BatchReport(int photos, bool faces, bool bar);

    // A photo written, with the faces found in it (0 without --faces).
    void done(int faces);
    void noFace(int number, const std::string& path);
    void failed(const std::string& path, const std::string& message);
    // A photo passed over, its outputs there already (--skip-existing).
    void skipped();
    // A folder the batch made for its outputs, named in the summary.
    void madeFolder(const std::string& path);
    // A line for standard error (warnings, --verbose), kept clear of the bar.
    void note(const std::string& line);
    // A photo's source rectangles for --print-rects, after the line that
    // begins its section (sectionLine()): the whole is a rectangles file
    // --rects gives back to the batch, each photo its own rectangles.
    // `withAngles` prints every rectangle's angle (--align).
    void printRects(const std::string& path, const std::vector<RectPair>& pairs, bool withAngles,
                    std::FILE* stream);

    // Clears the bar and prints the summary; the batch's exit code. What
    // workers report after it is left out, of the summary and the list.
    // `signal`: the signal that stopped the batch (0: none), told in it.
    int finish(int signal = 0);
    // The photos without a face, in the order of the inputs.
    std::vector<std::string> photosWithoutFace() const;

private:
    void drawLocked(bool force);
    void clearLocked();

    const int m_photos;
    const bool m_faces;
    const bool m_bar;
    int m_done = 0, m_facesFound = 0, m_failed = 0, m_skipped = 0;
    std::vector<std::string> m_madeFolders;
    std::vector<std::pair<int, std::string>> m_noFace;
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
    bool m_drawn = false;
    bool m_finished = false;
};

}  // namespace vizcrop_tool
