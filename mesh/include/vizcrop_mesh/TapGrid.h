// The footprint of one output pixel in a quad's source, and the grid of
// bilinear taps that averages it. A quad maps its destination rectangle
// onto its texture coordinates linearly, so every pixel of it covers the
// same parallelogram of source texels: one step of the texture coordinate
// across the output, one down.
#pragma once

#include "VizcropTypes.h"

namespace vizcrop {

// Most taps along one side of a pixel's footprint: up to 128 texels a side
// the taps stay at most two texels apart; beyond, they spread further.
constexpr int kMaxTaps = 64;

struct TapGrid {
    // Whether the pixel covers more than two texels across or down: a
    // reduction by more than 2x, which bilinear sampling of the four texels
    // nearest the pixel's centre aliases.
    bool reduced;
    // Taps across and down, 1 x 1 (and steps of 0) unless reduced.
    int across, down;
    // Texture coordinates from one tap to the next across and down, so that
    // the taps sit at the centres of equal parts of the footprint.
    float stepAcross[2], stepDown[2];
};

// The tap grid of `mesh` (createRectangleMesh's or createTurnedRectangleMesh's
// corners, texture coordinates as fractions of meshSrc) drawn through a
// viewport of viewportWidth x viewportHeight pixels. A quad with no extent
// or with NaN corners is not reduced.
TapGrid tapGrid(const MESHDATA& mesh, RESOLUTIONDATA meshSrc, int viewportWidth,
                int viewportHeight);

}  // namespace vizcrop
