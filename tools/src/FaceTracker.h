// Rectangles from faces the tool finds itself: detection runs on every
// `detectEvery`-th frame (0, N, 2N, ...) and its faces, laid out as a grid,
// are used until the next detection that finds any; frames before the first
// face is found show the background alone.
#pragma once

#include "FaceDetector.h"
#include "RectSource.h"

namespace vizcrop_tool {

class FaceTracker : public RectSource {
   public:
    // `layout.grid` is taken as set. `verbose` prints each detection's faces.
    // `frame` is the size of the frames handed in (a photo padded to even sides).
    FaceTracker(const LayoutSettings& layout, Size frame, int detectEvery, int detectSide,
                bool verbose);

    RectList forFrame(int index, const uint8_t* frame) override;

    // Whether any detection so far found a face.
    bool foundAny() const { return m_foundAny; }

   private:
    LayoutSettings m_layout;
    int m_every;
    bool m_verbose;
    FaceDetector m_detector;
    RectList m_current;
    bool m_foundAny = false;
};

}  // namespace vizcrop_tool
