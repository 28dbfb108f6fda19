// Rectangles from faces the tool finds itself. Detection runs on every
// `detectEvery`-th frame (0, N, 2N, ...), and its faces become tracks, so
// that a stream's crops hold still:
// - a face appears once it is seen in kAppearAfter detections in a row (a
//   detection that finds a box where a track's box was, overlapping it by
//   kSameFaceOverlap or more, sees that track's face again); the stream's
//   first detection has nothing before it to agree with, so its faces
//   appear at once (a photo is a stream of one frame);
// - a face keeps its cell of the grid while its track lives: the grid holds
//   the tracks in the order they appeared (left to right among those that
//   appeared together);
// - a track's box moves towards its latest detection by kFrameStep of the
//   way each frame, so a face that holds still is not shaken by the
//   detector's steps of scale, and one that moves is followed smoothly;
// - a track missed by kEndAfterMisses detections in a row ends, and its
//   cell goes; while missed it keeps its place. Frames with no track show
//   the background alone.
// With --largest the grid holds one track: the largest box of those alive,
// kept while it lives unless another grows kLargestSwitch times larger.
//
// Detections run on threads of their own, several frames at a time, each
// thread with its own detector. What a frame gets still depends on the
// frames alone: each detection's tracks are chained to the ones before it,
// so they are the same for any number of threads.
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

constexpr int kAppearAfter = 2;
constexpr int kEndAfterMisses = 3;
constexpr double kSameFaceOverlap = 0.3;  // intersection over union
constexpr double kFrameStep = 0.25;
constexpr double kLargestSwitch = 1.25;  // in area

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

    // Whether any face appeared; ask once every frame's rectangles have been
    // waited for.
    bool foundAny() const { return m_foundAny; }

    struct Tracks;  // the tracks after a detection and the frames it covers

private:
    struct Detection;
    void detectAll();
    std::vector<RectPair> crops(const Tracks& tracks, const std::vector<FaceShape>& shapes) const;

    LayoutSettings m_layout;
    FaceBoxSettings m_boxes;
    Size m_frame;
    Size m_detection;
    int m_every;
    bool m_verbose;
    FaceDetector m_model;  // copied by each thread
    std::unique_ptr<FaceLandmarks> m_landmarks;  // with --align; copied by each thread
    std::shared_future<std::shared_ptr<const Tracks>> m_tracks;  // after the latest detection
    std::vector<PendingRects> m_upcoming;  // the latest detection's frames, from it on
    int m_latest = 0;                      // its frame
    std::atomic<bool> m_foundAny{false};
    BoundedQueue<std::unique_ptr<Detection>> m_queue;
    std::vector<std::thread> m_threads;
};

}  // namespace vizcrop_tool
