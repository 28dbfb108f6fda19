// A source buffer may be larger than the picture it holds: a video decoder
// pads 1080 rows to 1088, and the picture sits at the top left. Bilinear
// sampling past the picture's last texel centre would blend in the padding,
// which holds whatever the decoder left there; an exactly sized buffer
// clamps to its edge instead. Face quads are therefore held at the picture's
// last texel centre: a quad that crosses it is split there, and the part
// beyond samples the edge.
#pragma once

#include "VizcropTypes.h"

namespace vizcrop {

// The largest texture coordinates that sample only the picture, across and
// down; infinity along a side where the buffer has no padding.
struct PictureLimit {
    float s;
    float t;
};
PictureLimit pictureLimit(RESOLUTIONDATA buffer, RESOLUTIONDATA picture);

// Most quads one face quad becomes: split once across and once down.
constexpr int kMaxQuadsPerMesh = 4;

// Writes to out[0..] the quads that draw `mesh` within `limit` and returns
// how many (1 when it stays within it, `mesh` itself). Takes `mesh`; 0
// when the memory for a split ran out (every quad made is then freed).
int holdWithinPicture(MESHDATA* mesh, PictureLimit limit, MESHDATA** out);

}  // namespace vizcrop
