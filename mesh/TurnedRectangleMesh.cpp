// The quad of a source rectangle turned about its centre: the destination
// corners of createRectangleMesh, with texture coordinates at the turned
// rectangle's corners.
#include <cmath>

#include "MeshCreator.h"
#include "vizcrop_mesh/Upright.h"

namespace {

// cos and sin of an angle in degrees. Quarter turns are exact, so a
// rectangle turned by 90 or 180 degrees keeps its corners on the same
// pixel grid as an upright one; every other angle is reduced to
// [0, 360) first, which keeps large angles as precise as small ones.
void turn(double degrees, double* c, double* s) {
    double reduced = std::fmod(degrees, 360.0);
    if (reduced < 0) reduced += 360.0;
    if (reduced == 90.0) {
        *c = 0.0, *s = 1.0;
    } else if (reduced == 180.0) {
        *c = -1.0, *s = 0.0;
    } else if (reduced == 270.0) {
        *c = 0.0, *s = -1.0;
    } else {
        const double radians = reduced * (M_PI / 180.0);
        *c = std::cos(radians);
        *s = std::sin(radians);
    }
}

}  // namespace

MESHDATA* MeshCreator::createTurnedRectangleMesh(RESOLUTIONDATA srcRes, ROIDATA srcROI,
                                                 float srcAngle, RESOLUTIONDATA dstRes,
                                                 ROIDATA dstROI) {
    MESHDATA* mesh = createRectangleMesh(srcRes, srcROI, dstRes, dstROI);
    if (!mesh || vizcrop::upright(srcAngle)) return mesh;
    if (!std::isfinite(srcAngle)) {
        // No direction to sample in: the quad is dropped, as one from a
        // zero-sized source rectangle is.
        for (float& value : mesh->vertices) value = NAN;
        for (float& value : mesh->texcoords) value = NAN;
        return mesh;
    }

    // In double precision, each coordinate rounded to float once. A corner
    // (u, v) from the centre, in pixels with rows counted downwards, lands
    // at (u c + v s, v c - u s): counter-clockwise as the picture is shown.
    double c = 0, s = 0;
    turn(srcAngle, &c, &s);
    const double centreX = srcROI.x + 0.5 * srcROI.width;
    const double centreY = srcROI.y + 0.5 * srcROI.height;
    const double halfW = 0.5 * srcROI.width;
    const double halfH = 0.5 * srcROI.height;
    const double srcW = srcRes.width;
    const double srcH = srcRes.height;
    // Strip order, as the positions: top-left, top-right, bottom-left, bottom-right.
    const double corners[4][2] = {{-halfW, -halfH}, {halfW, -halfH}, {-halfW, halfH}, {halfW, halfH}};
    for (int i = 0; i < 4; ++i) {
        const double u = corners[i][0], v = corners[i][1];
        mesh->texcoords[2 * i] = static_cast<float>((centreX + u * c + v * s) / srcW);
        mesh->texcoords[2 * i + 1] = static_cast<float>((centreY + v * c - u * s) / srcH);
    }
    return mesh;
}
