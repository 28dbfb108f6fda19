// Holding face quads within the picture of a padded source buffer.
#include "vizcrop_mesh/PictureEdge.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vizcrop {
namespace {

// A quad as its two corners in clip space and in the texture.
struct Quad {
    float x0, x1, y0, y1;
    float s0, s1, t0, t1;
};

Quad quadOf(const MESHDATA& m) {
    return Quad{m.vertices[0], m.vertices[4], m.vertices[1], m.vertices[9],
                m.texcoords[0], m.texcoords[2], m.texcoords[1], m.texcoords[5]};
}

void store(const Quad& q, MESHDATA* m) {
    *m = MESHDATA{
        {q.x0, q.y0, 0.0f, 1.0f, q.x1, q.y0, 0.0f, 1.0f, q.x0, q.y1, 0.0f, 1.0f, q.x1, q.y1, 0.0f,
         1.0f},
        {q.s0, q.t0, q.s1, q.t0, q.s0, q.t1, q.s1, q.t1},
    };
}

// Where along [c0, c1] the coordinate reaches `limit`, as a fraction strictly
// inside (0, 1); -1 when it does not cross it there.
float crossing(float c0, float c1, float limit) {
    if (!(c0 != c1)) return -1.0f;  // also NaN
    const float f = (limit - c0) / (c1 - c0);
    return f > 0.0f && f < 1.0f ? f : -1.0f;
}

// Splits q in two across (x with s) at fraction f; the shared edge is one
// value in both halves, so no pixel falls between them.
void splitAcross(const Quad& q, float f, Quad* first, Quad* second) {
    const float x = q.x0 + f * (q.x1 - q.x0);
    const float s = q.s0 + f * (q.s1 - q.s0);
    *first = q;
    *second = q;
    first->x1 = second->x0 = x;
    first->s1 = second->s0 = s;
}

void splitDown(const Quad& q, float f, Quad* first, Quad* second) {
    const float y = q.y0 + f * (q.y1 - q.y0);
    const float t = q.t0 + f * (q.t1 - q.t0);
    *first = q;
    *second = q;
    first->y1 = second->y0 = y;
    first->t1 = second->t0 = t;
}

// Within each piece the coordinate is on one side of the limit only, so
// holding its corners at the limit holds every sample between them there.
void clampCorners(Quad* q, PictureLimit limit) {
    q->s0 = std::min(q->s0, limit.s);
    q->s1 = std::min(q->s1, limit.s);
    q->t0 = std::min(q->t0, limit.t);
    q->t1 = std::min(q->t1, limit.t);
}

}  // namespace

PictureLimit pictureLimit(RESOLUTIONDATA buffer, RESOLUTIONDATA picture) {
    const float none = std::numeric_limits<float>::infinity();
    auto limit = [none](int bufferSide, int pictureSide) {
        if (bufferSide <= pictureSide) return none;
        return (static_cast<float>(pictureSide) - 0.5f) / static_cast<float>(bufferSide);
    };
    return PictureLimit{limit(buffer.width, picture.width), limit(buffer.height, picture.height)};
}

int holdWithinPicture(MESHDATA* mesh, PictureLimit limit, MESHDATA** out) {
    const Quad whole = quadOf(*mesh);
    Quad across[2], pieces[kMaxQuadsPerMesh];
    int columns = 1;
    const float fs = crossing(whole.s0, whole.s1, limit.s);
    if (fs > 0.0f) {
        splitAcross(whole, fs, &across[0], &across[1]);
        columns = 2;
    } else {
        across[0] = whole;
    }
    int count = 0;
    for (int c = 0; c < columns; ++c) {
        const float ft = crossing(across[c].t0, across[c].t1, limit.t);
        if (ft > 0.0f) {
            splitDown(across[c], ft, &pieces[count], &pieces[count + 1]);
            count += 2;
        } else {
            pieces[count++] = across[c];
        }
    }

    out[0] = mesh;
    for (int i = 1; i < count; ++i) {
        out[i] = new (std::nothrow) MESHDATA;
        if (!out[i]) {
            for (int j = 0; j < i; ++j) delete out[j];
            return 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        clampCorners(&pieces[i], limit);
        store(pieces[i], out[i]);
    }
    return count;
}

}  // namespace vizcrop
