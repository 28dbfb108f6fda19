// A quad's per-pixel footprint in its source and the taps that average it.
#include "vizcrop_mesh/TapGrid.h"

#include <cmath>

namespace vizcrop {
namespace {

// One side of the footprint: the texture coordinate's step per output pixel
// from corner `from` to corner `to` (strip order: top-left, top-right,
// bottom-left, bottom-right), over `pixels` output pixels.
struct Side {
    double s, t;        // per pixel, in texture coordinates
    double texels;      // its length in source texels
};

Side side(const MESHDATA& mesh, int from, int to, double pixels, RESOLUTIONDATA meshSrc) {
    const double ds = (static_cast<double>(mesh.texcoords[2 * to]) - mesh.texcoords[2 * from]) / pixels;
    const double dt =
        (static_cast<double>(mesh.texcoords[2 * to + 1]) - mesh.texcoords[2 * from + 1]) / pixels;
    return Side{ds, dt, std::hypot(ds * meshSrc.width, dt * meshSrc.height)};
}

// Taps along a side of `texels`: at most kTapSpacing texels apart, at least
// one. A side a rounding of the corners longer than a whole number of
// spacings takes no tap more for it.
int tapsAlong(double texels) {
    const double taps = std::ceil(texels / kTapSpacing - 1e-5);
    if (!(taps > 1.0)) return 1;
    return taps < kMaxTaps ? static_cast<int>(taps) : kMaxTaps;
}

}  // namespace

TapGrid tapGrid(const MESHDATA& mesh, RESOLUTIONDATA meshSrc, int viewportWidth,
                int viewportHeight) {
    // Clip space spans two units over the viewport.
    const double across =
        (static_cast<double>(mesh.vertices[4]) - mesh.vertices[0]) * 0.5 * viewportWidth;
    const double down =
        (static_cast<double>(mesh.vertices[9]) - mesh.vertices[1]) * 0.5 * viewportHeight;
    const Side a = side(mesh, 0, 1, across, meshSrc);
    const Side d = side(mesh, 0, 2, down, meshSrc);
    // Exactly 2x is bilinear's own case; a hair above it, from rounding of
    // the corners, is still 2x.
    constexpr double kLimit = 2.0 + 1e-6;
    TapGrid grid{false, 1, 1, {0.0f, 0.0f}, {0.0f, 0.0f}};
    // Written so that NaN and infinite sides are not reductions.
    if (!(std::isfinite(a.texels) && std::isfinite(d.texels))) return grid;
    if (!(a.texels > kLimit || d.texels > kLimit)) return grid;
    grid.reduced = true;
    grid.across = tapsAlong(a.texels);
    grid.down = tapsAlong(d.texels);
    grid.stepAcross[0] = static_cast<float>(a.s / grid.across);
    grid.stepAcross[1] = static_cast<float>(a.t / grid.across);
    grid.stepDown[0] = static_cast<float>(d.s / grid.down);
    grid.stepDown[1] = static_cast<float>(d.t / grid.down);
    return grid;
}

}  // namespace vizcrop
