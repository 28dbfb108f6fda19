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
constexpr int kMostReadings = 3;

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

}  // namespace

struct FaceLandmarks::Model {
    std::shared_ptr<const dlib::shape_predictor> predictor;
    dlib::array2d<unsigned char> chip;
};

FaceLandmarks::FaceLandmarks(const std::string& path) : m_model(std::make_unique<Model>()) {
    auto predictor = std::make_shared<dlib::shape_predictor>();
    const std::string problem = "--align: cannot read the face landmark model '" + path + "'";
    try {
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

FaceShape FaceLandmarks::find(const uint8_t* luma, Size frame, const ROIDATA& box) {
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

    FaceShape shape;
    double angle = 0;
    for (int reading = 0; reading < kMostReadings; ++reading) {
        const Turn turn(centre, step, half, angle);
        for (long v = 0; v < chipSide; ++v) {
            for (long u = 0; u < chipSide; ++u) {
                m.chip[v][u] = sample(luma, frame, turn.toFrame(u + 0.5, v + 0.5));
            }
        }
        const dlib::full_object_detection found = (*m.predictor)(m.chip, chipBox);
        shape.points.clear();
        for (unsigned long i = 0; i < found.num_parts(); ++i) {
            // dlib's points are pixel indices: their centres are half a pixel on.
            shape.points.push_back(turn.toFrame(found.part(i).x() + 0.5, found.part(i).y() + 0.5));
        }
        shape.angle = eyeAngle(shape.points);
        if (std::fabs(shape.angle - angle) <= kLevelEnough) break;
        angle = shape.angle;
    }
    return shape;
}

}  // namespace vizcrop_tool
