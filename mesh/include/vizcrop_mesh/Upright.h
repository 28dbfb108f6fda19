// Which angles leave a source rectangle upright. The mesh and the crop's
// render pass decide by this one rule, so a rectangle drawn with the upright
// mesh is also drawn by the upright program.
#pragma once

#include <cmath>

namespace vizcrop {

// A whole number of turns (0, 360, -720, ...): the rectangle is drawn exactly
// as doFaceCrop draws it. Not finite: not upright.
inline bool upright(float degrees) {
    return std::fmod(static_cast<double>(degrees), 360.0) == 0.0;
}

}  // namespace vizcrop
