#include "rects/FaceTracker.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vizcrop_tool {

struct Track {
    int order = -1;  // its place among the tracks shown; -1 until it appears
    ROIDATA target;  // the box of its latest detection
    ROIDATA shown;   // moving towards target frame by frame
    int seen = 0;    // detections in a row that found it
    int missed = 0;  // detections in a row that did not
};

struct FaceTracker::Tracks {
    std::vector<Track> tracks;  // in the order they were first seen
    int detections = 0;         // made so far
    int nextOrder = 0;
    int chosen = -1;  // with --largest: the order of the track shown
};

// One frame to search: its luma plane, the tracks before it, and the
// rectangles of the frames it covers (its own and those up to the next
// detection).
struct FaceTracker::Detection {
    int index = 0;
    std::vector<uint8_t> luma;
    std::shared_future<std::shared_ptr<const Tracks>> previous;
    std::promise<std::shared_ptr<const Tracks>> tracks;
    std::vector<std::promise<RectList>> frames;
};

namespace {

// Frames after which a box has come within a millionth of its way to its
// detection (kFrameStep's remaining 0.75 to the 48th power); later frames
// until the next detection take the same rectangles.
constexpr int kSettledAfter = 48;

double area(const ROIDATA& r) { return static_cast<double>(r.width) * r.height; }

double overlap(const ROIDATA& a, const ROIDATA& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return 0;
    return w * h / (area(a) + area(b) - w * h);
}

ROIDATA towards(const ROIDATA& from, const ROIDATA& to, double step) {
    auto move = [step](float a, float b) { return static_cast<float>(a + (b - a) * step); };
    return {move(from.x, to.x), move(from.y, to.y), move(from.width, to.width),
            move(from.height, to.height)};
}

// The tracks after a detection that found `faces` (left to right).
FaceTracker::Tracks update(const FaceTracker::Tracks& before, const std::vector<ROIDATA>& faces,
                           bool largestOnly) {
    FaceTracker::Tracks after = before;
    std::vector<Track>& tracks = after.tracks;
    // Each face goes to the track it overlaps most, best pairs first.
    struct Pair {
        double overlap;
        size_t track, face;
    };
    std::vector<Pair> pairs;
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (size_t f = 0; f < faces.size(); ++f) {
            const double o = overlap(tracks[t].target, faces[f]);
            if (o >= kSameFaceOverlap) pairs.push_back({o, t, f});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.overlap > b.overlap; });
    std::vector<bool> trackSeen(tracks.size(), false), faceTaken(faces.size(), false);
    for (const Pair& p : pairs) {
        if (trackSeen[p.track] || faceTaken[p.face]) continue;
        trackSeen[p.track] = faceTaken[p.face] = true;
        tracks[p.track].target = faces[p.face];
        ++tracks[p.track].seen;
        tracks[p.track].missed = 0;
    }
    std::vector<Track> kept;
    for (size_t t = 0; t < tracks.size(); ++t) {
        Track& track = tracks[t];
        if (!trackSeen[t]) {
            track.seen = 0;
            ++track.missed;
            // One not yet shown ends at its first miss.
            if (track.order < 0 || track.missed >= kEndAfterMisses) continue;
        }
        kept.push_back(track);
    }
    for (size_t f = 0; f < faces.size(); ++f) {
        if (faceTaken[f]) continue;
        Track track;
        track.target = track.shown = faces[f];
        track.seen = 1;
        kept.push_back(track);
    }
    // Those that appear now take their places left to right.
    std::vector<Track*> appearing;
    for (Track& track : kept) {
        if (track.order < 0 && (track.seen >= kAppearAfter || after.detections == 0)) {
            appearing.push_back(&track);
        }
    }
    std::stable_sort(appearing.begin(), appearing.end(),
                     [](const Track* a, const Track* b) { return a->target.x < b->target.x; });
    for (Track* track : appearing) track->order = after.nextOrder++;
    tracks = std::move(kept);
    ++after.detections;

    if (largestOnly) {
        const Track* chosen = nullptr;
        const Track* largest = nullptr;
        for (const Track& track : tracks) {
            if (track.order < 0) continue;
            if (track.order == after.chosen) chosen = &track;
            if (!largest || area(track.target) > area(largest->target)) largest = &track;
        }
        if (largest &&
            (!chosen || area(largest->target) > kLargestSwitch * area(chosen->target))) {
            after.chosen = largest->order;
        } else if (!chosen) {
            after.chosen = -1;
        }
    }
    return after;
}

// The tracks shown, in their order.
std::vector<const Track*> shownTracks(const FaceTracker::Tracks& state, bool largestOnly) {
    std::vector<const Track*> shown;
    for (const Track& track : state.tracks) {
        if (track.order >= 0 && (!largestOnly || track.order == state.chosen)) {
            shown.push_back(&track);
        }
    }
    std::sort(shown.begin(), shown.end(),
              [](const Track* a, const Track* b) { return a->order < b->order; });
    return shown;
}

// A face's landmarks found about `from`, moved and scaled with the box to `to`.
FaceShape moved(const FaceShape& shape, const ROIDATA& from, const ROIDATA& to) {
    FaceShape out = shape;
    const double sx = to.width / from.width, sy = to.height / from.height;
    for (FacePoint& p : out.points) {
        p.x = to.x + (p.x - from.x) * sx;
        p.y = to.y + (p.y - from.y) * sy;
    }
    return out;
}

}  // namespace

FaceTracker::FaceTracker(const LayoutSettings& layout, const FaceBoxSettings& boxes, Size frame,
                         Size detection, int detectEvery, int threads, bool verbose,
                         const FaceLandmarks* landmarks)
    : m_layout(layout),
      m_boxes(boxes),
      m_frame(frame),
      m_detection(detection),
      m_every(detectEvery),
      m_verbose(verbose),
      m_queue(static_cast<size_t>(threads) * 2) {
    std::promise<std::shared_ptr<const Tracks>> none;
    none.set_value(std::make_shared<const Tracks>());
    m_tracks = none.get_future().share();
    if (landmarks) m_landmarks = std::make_unique<FaceLandmarks>(*landmarks);
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { detectAll(); });
}

FaceTracker::~FaceTracker() {
    m_queue.close();
    for (std::thread& thread : m_threads) thread.join();
}

PendingRects FaceTracker::forFrame(int index, const uint8_t* frame) {
    if (index % m_every != 0) {
        // Past the frames worked out, the boxes have settled.
        return m_upcoming[std::min(static_cast<size_t>(index - m_latest), m_upcoming.size() - 1)];
    }
    auto detection = std::make_unique<Detection>();
    detection->index = index;
    detection->luma.assign(frame, frame + static_cast<size_t>(m_frame.width) * m_frame.height);
    detection->previous = m_tracks;
    m_tracks = detection->tracks.get_future().share();
    detection->frames.resize(static_cast<size_t>(std::min(m_every, kSettledAfter)));
    m_upcoming.clear();
    for (std::promise<RectList>& rects : detection->frames) {
        m_upcoming.push_back(rects.get_future().share());
    }
    m_latest = index;
    if (!m_queue.push(std::move(detection))) {
        throw std::runtime_error("face detection stopped");
    }
    return m_upcoming[0];
}

std::vector<RectPair> FaceTracker::crops(const Tracks& tracks,
                                         const std::vector<FaceShape>& shapes) const {
    const std::vector<const Track*> shown = shownTracks(tracks, m_boxes.largestOnly);
    FaceBoxSettings settings = m_boxes;
    settings.largestOnly = false;  // chosen among the tracks already
    if (m_landmarks) {
        std::vector<FaceShape> faces;
        for (size_t i = 0; i < shown.size(); ++i) {
            faces.push_back(moved(shapes[i], shown[i]->target, shown[i]->shown));
        }
        return alignedFaceCrops(faces, settings, m_layout.output);
    }
    std::vector<ROIDATA> boxes;
    for (const Track* track : shown) boxes.push_back(track->shown);
    return faceCrops(boxes, settings, m_layout.input, m_layout.output);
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
            // The detection before this one was taken from the queue first,
            // so it is running or done: this wait always ends.
            Tracks tracks = update(*task->previous.get(), faces, m_boxes.largestOnly);
            std::vector<FaceShape> shapes;
            if (landmarks) {
                for (const Track* track : shownTracks(tracks, m_boxes.largestOnly)) {
                    shapes.push_back(landmarks->find(task->luma.data(), m_frame, track->target));
                }
            }
            std::vector<RectList> frames;
            for (size_t i = 0; i < task->frames.size(); ++i) {
                for (Track& track : tracks.tracks) {
                    track.shown = towards(track.shown, track.target, kFrameStep);
                }
                frames.push_back(
                    std::make_shared<const std::vector<RectPair>>(crops(tracks, shapes)));
                if (!frames.back()->empty()) m_foundAny = true;
            }
            if (m_verbose) {
                std::fprintf(stderr, "vizcrop: frame %d: %zu face%s found, %zu shown\n",
                             task->index, faces.size(), faces.size() == 1 ? "" : "s",
                             frames[0]->size());
            }
            task->tracks.set_value(std::make_shared<const Tracks>(std::move(tracks)));
            for (size_t i = 0; i < frames.size(); ++i) task->frames[i].set_value(frames[i]);
        } catch (...) {
            try {
                task->tracks.set_exception(std::current_exception());
            } catch (const std::future_error&) {
            }
            for (std::promise<RectList>& rects : task->frames) {
                try {
                    rects.set_exception(std::current_exception());
                } catch (const std::future_error&) {
                }
            }
        }
    }
}

}  // namespace vizcrop_tool
