// The footprint of one output pixel in a quad's source, and the grid of
// bilinear taps that averages it. A quad maps its destination rectangle
// onto its texture coordinates linearly, so every pixel of it covers the
// same parallelogram of source texels: one step of the texture coordinate
// across the output, one down.
#pragma once

#include "VizcropTypes.h"

namespace vizcrop {

// The most texels between neighbouring taps. A bilinear tap is the image's
// bilinear reconstruction at one point, and taps this close integrate it
// over the footprint well even where the source holds detail near its own
// resolution; two texels apart, such detail beats against the taps (a zone
// plate reduced 3.1x scores 30.5 dB against an area average, 33.7 at 1.5).
constexpr double kTapSpacing = 1.5;
// Most taps along one side of a pixel's footprint: up to 96 texels a side
// the taps stay kTapSpacing apart at most; beyond, they spread further.
constexpr int kMaxTaps = 64;

struct TapGrid {
    // Whether the pixel covers more than two texels across or down: a
    // reduction by more than 2x, which bilinear sampling of the four texels
    // nearest the pixel's centre aliases.
    bool reduced;
    // Taps across and down, 1 x 1 (and steps of 0) unless reduced.
    int across, down;
    // Texture coordinates from one tap to the next across and down, so that
    // the taps sit at the centres of equal parts of the footprint (at most
    // kTapSpacing texels long).
    float stepAcross[2], stepDown[2];
};

// The tap grid of `mesh` (createRectangleMesh's or createTurnedRectangleMesh's
// corners, texture coordinates as fractions of meshSrc) drawn through a
// viewport of viewportWidth x viewportHeight pixels. A quad with no extent
// or with NaN corners is not reduced.
TapGrid tapGrid(const MESHDATA& mesh, RESOLUTIONDATA meshSrc, int viewportWidth,
                int viewportHeight);

}  // namespace vizcrop
