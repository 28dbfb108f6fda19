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
};
