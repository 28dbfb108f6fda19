#include "rects/FaceTracker.h"

#include <cstdio>
#include <exception>

namespace vizcrop_tool {

// One frame to search: its luma plane, the rectangles in use before it, and
// the rectangles from it on.
struct FaceTracker::Detection {
    int index = 0;
    std::vector<uint8_t> luma;
    PendingRects previous;
    std::promise<RectList> result;
};

FaceTracker::FaceTracker(const LayoutSettings& layout, const FaceBoxSettings& boxes, Size frame,
                         Size detection, int detectEvery, int threads, bool verbose,
                         const FaceLandmarks* landmarks)
    : m_layout(layout),
      m_boxes(boxes),
      m_frame(frame),
      m_detection(detection),
      m_every(detectEvery),
      m_verbose(verbose),
      m_current(readyRects(std::make_shared<const std::vector<RectPair>>())),
      m_queue(static_cast<size_t>(threads) * 2) {
    if (landmarks) m_landmarks = std::make_unique<FaceLandmarks>(*landmarks);
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { detectAll(); });
}

FaceTracker::~FaceTracker() {
    m_queue.close();
    for (std::thread& thread : m_threads) thread.join();
}

PendingRects FaceTracker::forFrame(int index, const uint8_t* frame) {
    if (index % m_every != 0) return m_current;
    auto detection = std::make_unique<Detection>();
    detection->index = index;
    detection->luma.assign(frame, frame + static_cast<size_t>(m_frame.width) * m_frame.height);
    detection->previous = m_current;
    m_current = detection->result.get_future().share();
    if (!m_queue.push(std::move(detection))) {
        throw std::runtime_error("face detection stopped");
    }
    return m_current;
}

void FaceTracker::detectAll() {
    std::unique_ptr<FaceDetector> detector;
    std::unique_ptr<FaceLandmarks> landmarks;
    std::unique_ptr<Detection> task;
    while (m_queue.pop(&task)) {
        try {
            if (!detector) detector = std::make_unique<FaceDetector>(m_model);
            if (m_landmarks && !landmarks) landmarks = std::make_unique<FaceLandmarks>(*m_landmarks);
            const std::vector<ROIDATA> faces =
                detector->find(task->luma.data(), m_frame, m_detection);
            if (m_verbose) {
                std::fprintf(stderr, "vizcrop: frame %d: %zu face%s found\n", task->index,
                             faces.size(), faces.size() == 1 ? "" : "s");
            }
            if (faces.empty()) {
                // The detection before this one was taken from the queue
                // first, so it is running or done: this wait always ends.
                task->result.set_value(task->previous.get());
            } else {
                m_foundAny = true;
                std::vector<RectPair> crops;
                if (landmarks) {
                    std::vector<FaceShape> shapes;
                    for (const ROIDATA& face : faces) {
                        shapes.push_back(landmarks->find(task->luma.data(), m_frame, face));
                    }
                    crops = alignedFaceCrops(shapes, m_boxes, m_layout.output);
                } else {
                    crops = faceCrops(faces, m_boxes, m_layout.input, m_layout.output);
                }
                task->result.set_value(
                    std::make_shared<const std::vector<RectPair>>(std::move(crops)));
            }
        } catch (...) {
            task->result.set_exception(std::current_exception());
        }
    }
}

}  // namespace vizcrop_tool
