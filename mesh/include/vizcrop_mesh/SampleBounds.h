// Whether a quad's samples stay clear of an image's edges. A sample point
// half a texel or more inside them blends in no texel past them, so a quad
// whose corners all keep that margin reads the image alone, whatever
// program draws it.
#pragma once

#include "VizcropTypes.h"

namespace vizcrop {

// Whether every sample of `mesh` (texture coordinates as fractions of
// meshSrc, which may be larger than the image: a widened source, a padded
// buffer) keeps half a texel inside the image of srcRes at meshSrc's top
// left. Single precision, as a fragment shader's clamp to the same bounds
// computes them; a NaN coordinate is never within.
bool samplesWithinImage(const MESHDATA& mesh, RESOLUTIONDATA srcRes, RESOLUTIONDATA meshSrc);

}  // namespace vizcrop
