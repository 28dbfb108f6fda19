#include "rects/FaceLandmarks.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// The side of the copy of the detector's box the landmarks are read on, at
// most: dlib's model is trained on faces of about this size, and a larger
// copy reads no better but costs more.
constexpr double kBoxSide = 150;
constexpr int kMostReadings = 4;
// The turns of the copies a face is first read on, and the turn either way
// of its copies that check a reading (see find).
constexpr double kStarts[] = {0, -30, 30};
constexpr double kProbe = 10;
constexpr double kMostTurn = 60;

// How a copy of the face lies in the frame: its pixel (u, v) is at
// centre + step * ((u - half) * across + (v - half) * down), `across` and
// `down` the frame's axes turned counter-clockwise (as shown) by the angle.
struct Turn {
    FacePoint centre;
    double step = 1, half = 0;
    FacePoint across{1, 0}, down{0, 1};

    Turn(FacePoint c, double s, double h, double degrees) : centre(c), step(s), half(h) {
        const double radians = degrees * M_PI / 180.0;
        across = {std::cos(radians), -std::sin(radians)};
        down = {std::sin(radians), std::cos(radians)};
    }
    FacePoint toFrame(double u, double v) const {
        const double a = (u - half) * step, b = (v - half) * step;
        return {centre.x + a * across.x + b * down.x, centre.y + a * across.y + b * down.y};
    }
};

// Bilinear at (x, y), the edge repeated past it.
unsigned char sample(const uint8_t* luma, Size frame, FacePoint at) {
    const double x = std::clamp(at.x - 0.5, 0.0, frame.width - 1.0);
    const double y = std::clamp(at.y - 0.5, 0.0, frame.height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, frame.width - 1), y1 = std::min(y0 + 1, frame.height - 1);
    const double fx = x - x0, fy = y - y0;
    const auto at_ = [&](int px, int py) {
        return static_cast<double>(luma[static_cast<size_t>(py) * frame.width + px]);
    };
    const double top = at_(x0, y0) * (1 - fx) + at_(x1, y0) * fx;
    const double bottom = at_(x0, y1) * (1 - fx) + at_(x1, y1) * fx;
    return static_cast<unsigned char>(std::lround(top * (1 - fy) + bottom * fy));
}

// A shape predictor's tables as dlib writes them (its own members are
// private), read to be checked before the predictor itself is: dlib indexes
// them unchecked as it walks its trees, so one bad index in the file would
// read far outside them on the first face.
struct PredictorTables {
    int version = 0;
    dlib::matrix<float, 0, 1> initialShape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;  // a landmark for each feature pixel
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
};

// What is wrong with the tables, or nothing. A tree of n splits has n + 1
// leaves (dlib walks from split i to 2i + 1 or 2i + 2 and takes leaf
// i - n), each as long as the shape; a split compares two of its level's
// feature pixels, and each pixel is placed by a landmark of the shape.
std::string tableFault(const PredictorTables& t) {
    const unsigned long values = t.initialShape.size(), parts = values / 2;
    if (t.version != 1) return "it is of version " + std::to_string(t.version) + ", not 1";
    if (t.anchors.size() != t.forests.size() || t.deltas.size() != t.forests.size()) {
        return "its cascade has " + std::to_string(t.forests.size()) + " levels of trees but " +
               std::to_string(t.anchors.size()) + " of feature pixels";
    }
    for (size_t level = 0; level < t.forests.size(); ++level) {
        const std::string at = "level " + std::to_string(level);
        const unsigned long pixels = t.anchors[level].size();
        if (t.deltas[level].size() != pixels) return at + " places its feature pixels twice over";
        for (unsigned long anchor : t.anchors[level]) {
            if (anchor >= parts) {
                return at + " places a feature pixel by landmark " + std::to_string(anchor) +
                       " of " + std::to_string(parts);
            }
        }
        for (size_t tree = 0; tree < t.forests[level].size(); ++tree) {
            const dlib::impl::regression_tree& r = t.forests[level][tree];
            const std::string where = at + ", tree " + std::to_string(tree);
            if (r.leaf_values.size() != r.splits.size() + 1) {
                return where + " has " + std::to_string(r.splits.size()) + " splits and " +
                       std::to_string(r.leaf_values.size()) + " leaves";
            }
            for (size_t i = 0; i < r.splits.size(); ++i) {
                const unsigned long most = std::max(r.splits[i].idx1, r.splits[i].idx2);
                if (most >= pixels) {
                    return where + ", split " + std::to_string(i) + " reads feature pixel " +
                           std::to_string(most) + " of " + std::to_string(pixels);
                }
            }
            for (const dlib::matrix<float, 0, 1>& leaf : r.leaf_values) {
                if (static_cast<unsigned long>(leaf.size()) != values) {
                    return where + " has a leaf of " + std::to_string(leaf.size()) +
                           " values for a shape of " + std::to_string(values);
                }
            }
        }
    }
    return "";
}

}  // namespace

struct FaceLandmarks::Model {
    std::shared_ptr<const dlib::shape_predictor> predictor;
    dlib::array2d<unsigned char> chip;
};

FaceLandmarks::FaceLandmarks(const std::string& path) : m_model(std::make_unique<Model>()) {
    auto predictor = std::make_shared<dlib::shape_predictor>();
    const std::string problem = "--align: cannot read the face landmark model '" + path + "'";
    try {
        // The tables are read and checked first, and let go before the
        // predictor is read: the model is held once at a time.
        {
            PredictorTables tables;
            dlib::deserialize(path) >> tables.version >> tables.initialShape >> tables.forests >>
                tables.anchors >> tables.deltas;
            const std::string fault = tableFault(tables);
            if (!fault.empty()) {
                throw FileError("--align: the face landmark model '" + path +
                                "' is corrupt: " + fault);
            }
        }
        dlib::deserialize(path) >> *predictor;
    } catch (const dlib::serialization_error& error) {
        // dlib says "Unable to open ..." for a missing file, and what it
        // could not read otherwise.
        const bool missing = std::string(error.what()).find("Unable to open") != std::string::npos;
        throw UsageError(problem +
                         (missing ? ": no such file; install Debian's libdlib-data "
                                    "(apt-get install libdlib-data), which puts it at " +
                                        std::string(kDefaultLandmarkModel) +
                                        ", or give --landmarks FILE"
                                  : ": it is not a dlib shape predictor (give the 68-landmark "
                                    "model of libdlib-data)"));
    }
    if (predictor->num_parts() != 68) {
        throw UsageError(problem + ": it finds " + std::to_string(predictor->num_parts()) +
                         " landmarks, not the 68 --align reads the eyes from");
    }
    m_model->predictor = std::move(predictor);
}

FaceLandmarks::FaceLandmarks(const FaceLandmarks& other) : m_model(std::make_unique<Model>()) {
    m_model->predictor = other.m_model->predictor;
}

FaceLandmarks::~FaceLandmarks() = default;

// A reading of the face on a copy turned by `angle`: the landmarks in frame
// pixels and the eyes' tilt they give.
FaceShape FaceLandmarks::read(const uint8_t* luma, Size frame, const ROIDATA& box, double angle) {
    Model& m = *m_model;
    const double side = std::max(box.width, box.height);
    const double step = std::max(1.0, side / kBoxSide);
    // The copy holds twice the box, so a face turned in it stays inside.
    const long chipSide = std::lround(2 * side / step);
    const double half = chipSide / 2.0;
    const FacePoint centre{box.x + box.width / 2.0, box.y + box.height / 2.0};
    if (m.chip.nc() != chipSide) m.chip.set_size(chipSide, chipSide);
    const long boxHalf = std::lround(side / step / 2);
    const dlib::rectangle chipBox(std::lround(half) - boxHalf, std::lround(half) - boxHalf,
                                  std::lround(half) + boxHalf - 1,
                                  std::lround(half) + boxHalf - 1);
    const Turn turn(centre, step, half, angle);
    for (long v = 0; v < chipSide; ++v) {
        for (long u = 0; u < chipSide; ++u) {
            m.chip[v][u] = sample(luma, frame, turn.toFrame(u + 0.5, v + 0.5));
        }
    }
    const dlib::full_object_detection found = (*m.predictor)(m.chip, chipBox);
    FaceShape shape;
    for (unsigned long i = 0; i < found.num_parts(); ++i) {
        // dlib's points are pixel indices: their centres are half a pixel on.
        shape.points.push_back(turn.toFrame(found.part(i).x() + 0.5, found.part(i).y() + 0.5));
    }
    shape.angle = eyeAngle(shape.points);
    return shape;
}

FaceShape FaceLandmarks::find(const uint8_t* luma, Size frame, const ROIDATA& box) {
    // The predictor can read a face turned by 30 degrees or more as level, or
    // as turned the wrong way: its landmarks then keep to its mean shape and
    // do not follow the face. So the face is read from copies turned by each
    // of kStarts, each reading followed by one on a copy turned upright by
    // it until two agree; and of the angles reached, the one kept is that
    // whose copies turned kProbe degrees either way read as turned by about
    // kProbe: the face's own tilt, which the landmarks follow.
    struct Reading {
        FaceShape shape;
        double miss = 0;  // how far the probes' readings fall from the angle
    };
    std::vector<Reading> readings;
    for (const double start : kStarts) {
        double angle = start;
        FaceShape shape = read(luma, frame, box, angle);
        for (int reading = 1; reading < kMostReadings; ++reading) {
            if (std::fabs(shape.angle - angle) <= kLevelEnough) break;
            angle = shape.angle;
            shape = read(luma, frame, box, angle);
        }
        // A reading that has not settled misses by what it moved last.
        double miss = std::fabs(shape.angle - angle);
        for (const double probe : {-kProbe, kProbe}) {
            miss += std::fabs(read(luma, frame, box, shape.angle + probe).angle - shape.angle);
        }
        // The detector finds faces turned by up to about 45 degrees: a
        // reading far past that is the predictor's, not the face's.
        if (std::fabs(shape.angle) > kMostTurn) miss += 360;
        readings.push_back({std::move(shape), miss});
    }
    return std::min_element(readings.begin(), readings.end(),
                            [](const Reading& a, const Reading& b) { return a.miss < b.miss; })
        ->shape;
}

}  // namespace vizcrop_tool
