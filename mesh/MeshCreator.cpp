#include "MeshCreator.h"

#include <new>

MeshCreator::MeshCreator() = default;
MeshCreator::~MeshCreator() = default;

MESHDATA* MeshCreator::createRectangleMesh(RESOLUTIONDATA srcRes, ROIDATA srcROI,
                                           RESOLUTIONDATA dstRes, ROIDATA dstROI) {
    const float srcW = static_cast<float>(srcRes.width);
    const float srcH = static_cast<float>(srcRes.height);
    const float dstW = static_cast<float>(dstRes.width);
    const float dstH = static_cast<float>(dstRes.height);

    // The far edge is reached through the scale rather than as dx + dw, so a
    // zero-sized source rectangle yields NaN (0 x inf) instead of a quad.
    const float scaleX = dstROI.width / srcROI.width;
    const float scaleY = dstROI.height / srcROI.height;
    const float x0 = (dstROI.x + dstROI.x) / dstW - 1.0f;
    const float y0 = (dstROI.y + dstROI.y) / dstH - 1.0f;
    const float right = dstROI.x + srcROI.width * scaleX;
    const float bottom = dstROI.y + srcROI.height * scaleY;
    const float x1 = (right + right) / dstW - 1.0f;
    const float y1 = (bottom + bottom) / dstH - 1.0f;

    const float s0 = srcROI.x / srcW;
    const float s1 = (srcROI.x + srcROI.width) / srcW;
    const float t0 = srcROI.y / srcH;
    const float t1 = (srcROI.y + srcROI.height) / srcH;

    // Without memory the answer is null, not an exception: callers build one
    // mesh per rectangle, as many as they are given.
    return new (std::nothrow) MESHDATA{
        {x0, y0, 0.0f, 1.0f, x1, y0, 0.0f, 1.0f, x0, y1, 0.0f, 1.0f, x1, y1, 0.0f, 1.0f},
        {s0, t0, s1, t0, s0, t1, s1, t1},
    };
}
