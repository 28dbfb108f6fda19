// One crop as its caller asked for it. doFaceCrop and doTurnedFaceCrop, in
// both source forms, hand it to the one crop path; only the angles differ.
#pragma once

#include "ImageRetriever.h"
#include "vizcrop_mesh/Upright.h"

struct ImageRetriever::CropRequest {
    const char* step;  // the public call, first argument of its log lines
    RESOLUTIONDATA srcRes;
    RESOLUTIONDATA dstRes;
    unsigned char* dst;
    int dstFd;
    int count;
    const ROIDATA* srcROIs;
    const float* srcAngles;  // null: every rectangle upright
    const ROIDATA* dstROIs;

    bool turned(int i) const { return srcAngles && !vizcrop::upright(srcAngles[i]); }
    bool anyTurned() const {
        for (int i = 0; i < count; ++i) {
            if (turned(i)) return true;
        }
        return false;
    }
};
