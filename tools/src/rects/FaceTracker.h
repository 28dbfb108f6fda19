// Rectangles from faces the tool finds itself: detection runs on every
// `detectEvery`-th frame (0, N, 2N, ...) and its faces, laid out as a grid,
// are used until the next detection that finds any; frames before the first
// face is found show the background alone.
//
// Detections run on threads of their own, several frames at a time, each
// thread with its own detector. What a frame gets still depends on the
// frames alone: each detection's result is chained to the one before it, so
// it is the same for any number of threads.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "BoundedQueue.h"
#include "rects/FaceBoxes.h"
#include "rects/FaceDetector.h"
#include "rects/FaceLandmarks.h"
#include "rects/RectSource.h"

namespace vizcrop_tool {

class FaceTracker : public RectSource {
public:
    // The faces are laid out as a grid over `layout.output`, their boxes made
    // as `boxes` says. `frame` is the size of the frames handed in (a photo
    // padded to even sides), `detection` that of the copy searched.
    // `verbose` prints each detection's count of faces. With `landmarks`
    // (--align; copied for each thread) every detection reads each face's
    // landmarks and the faces are turned upright. Throws a usage ToolError
    // when this build has no face detection.
    FaceTracker(const LayoutSettings& layout, const FaceBoxSettings& boxes, Size frame,
                Size detection, int detectEvery, int threads, bool verbose,
                const FaceLandmarks* landmarks = nullptr);
    ~FaceTracker() override;
    FaceTracker(const FaceTracker&) = delete;
    FaceTracker& operator=(const FaceTracker&) = delete;

    PendingRects forFrame(int index, const uint8_t* frame) override;

    // Whether any detection found a face; ask once every frame's rectangles
    // have been waited for.
    bool foundAny() const { return m_foundAny; }

private:
    struct Detection;
    void detectAll();

    LayoutSettings m_layout;
    FaceBoxSettings m_boxes;
    Size m_frame;
    Size m_detection;
    int m_every;
    bool m_verbose;
    FaceDetector m_model;  // copied by each thread
    std::unique_ptr<FaceLandmarks> m_landmarks;  // with --align; copied by each thread
    PendingRects m_current;
    std::atomic<bool> m_foundAny{false};
    BoundedQueue<std::unique_ptr<Detection>> m_queue;
    std::vector<std::thread> m_threads;
};

}  // namespace vizcrop_tool
