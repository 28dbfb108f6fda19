// The half-texel test of a quad's texture coordinates.
#include "vizcrop_mesh/SampleBounds.h"

bool vizcrop::samplesWithinImage(const MESHDATA& mesh, RESOLUTIONDATA srcRes,
                                 RESOLUTIONDATA meshSrc) {
    const float halfS = 0.5f / static_cast<float>(meshSrc.width);
    const float halfT = 0.5f / static_cast<float>(meshSrc.height);
    const float endS = static_cast<float>(srcRes.width) / static_cast<float>(meshSrc.width);
    const float endT = static_cast<float>(srcRes.height) / static_cast<float>(meshSrc.height);
    for (int corner = 0; corner < 4; ++corner) {
        const float s = mesh.texcoords[2 * corner], t = mesh.texcoords[2 * corner + 1];
        // Written so that a NaN coordinate fails too.
        if (!(s >= halfS && s <= endS - halfS && t >= halfT && t <= endT - halfT)) return false;
    }
    return true;
}
