// What the turned crop (doTurnedFaceCrop) adds to the face pass: the texts of
// its second program. The program samples like the face pass's and shows the
// background where a turned source rectangle leaves the image; the render
// pass switches to it for the turned rectangles (Upright.h) that leave the
// image.
#pragma once

#include "VizcropTypes.h"

namespace vizcrop {

extern const char* const kTurnedVertexShader;
extern const char* const kTurnedFragmentShader;

// Whether every sample of `mesh` (texture coordinates as fractions of
// meshSrc) keeps half a texel inside the image of srcRes. Such a turned quad
// never reaches the background nor the texels past the image, so the face
// pass draws it exactly as the turned program would, and at the face pass's
// cost; the turned program is needed only where a rectangle leaves the image.
bool samplesWithinImage(const MESHDATA& mesh, RESOLUTIONDATA srcRes, RESOLUTIONDATA meshSrc);

}  // namespace vizcrop
