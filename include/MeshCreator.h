// Turns a pair of rectangles into one textured quad.
#pragma once

#include "VizcropTypes.h"

class VIZCROP_EXPORT MeshCreator {
public:
    MeshCreator();
    ~MeshCreator();

    // A quad whose positions cover dstROI of a dstRes image in clip space and
    // whose texture coordinates cover srcROI of a srcRes image. Row 0 in
    // memory is clip y = -1 and texture t = 0 alike, so nothing is flipped.
    // A zero-sized source rectangle gives NaN positions; a destination
    // reaching outside the image gives positions outside [-1, 1], which the
    // GPU clips. The caller owns the result and releases it with delete.
    // Null when there is no memory for it.
    MESHDATA* createRectangleMesh(RESOLUTIONDATA srcRes, ROIDATA srcROI, RESOLUTIONDATA dstRes,
                                  ROIDATA dstROI);

    // The same destination quad, with texture coordinates at the corners of
    // srcROI turned by srcAngle degrees about its centre: positive is the
    // upright rectangle turned counter-clockwise as the picture is shown (rows
    // top to bottom), so the quad draws the turned content upright. The
    // corner that was top-left before the turn goes to dstROI's top-left.
    // Texture coordinates may fall outside [0, 1] where the turned rectangle
    // leaves the image. A whole number of turns (0, 360, -360, ...) gives
    // createRectangleMesh's mesh bit for bit; quarter turns are exact, other
    // angles are computed in double precision and rounded once. An angle
    // that is not finite gives NaN throughout, so the GPU draws nothing of
    // it. Owned by the caller, released with delete; null without memory.
    MESHDATA* createTurnedRectangleMesh(RESOLUTIONDATA srcRes, ROIDATA srcROI, float srcAngle,
                                        RESOLUTIONDATA dstRes, ROIDATA dstROI);
};
