// The two shader texts of the face pass. They are exported as writable
// pointers: createShaderProgram compiles whatever they point to at that time.
// Beside them, the texts of the turned pass (doTurnedFaceCrop), which also
// draws the reductions the reduction filter averages.
#include "TurnedPass.h"
#include "VizcropTypes.h"
#include "vizcrop_mesh/TapGrid.h"

namespace {

const char kVertexShader[] =
    "attribute vec4 g_vVertex;\n"
    "attribute vec2 g_vTexcoord;\n"
    "\n"
    "varying   vec2 g_vFaceTexcoord;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vec4( g_vVertex.x, g_vVertex.y,\n"
    "                        g_vVertex.z, g_vVertex.w );\n"
    "    g_vFaceTexcoord = g_vTexcoord;\n"
    "}\n";

// What every fragment text of the engine starts with: the external image
// extension, the precision, and the source texture.
#define VIZCROP_FRAGMENT_HEAD                                                   \
    "#extension GL_OES_EGL_image_external:require\n"                            \
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"                                       \
    "   precision highp float;\n"                                               \
    "#else\n"                                                                   \
    "   precision mediump float;\n"                                             \
    "#endif\n"                                                                  \
    "\n"                                                                        \
    "uniform   samplerExternalOES g_sFaceTexture;\n"

const char kFragmentShader[] = VIZCROP_FRAGMENT_HEAD
    "varying   vec2               g_vFaceTexcoord;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(g_sFaceTexture, g_vFaceTexcoord.xy);\n"
    "}\n";

// The turned pass's fragment text: the average of a grid of g_vTaps taps
// centred on the pixel's texture coordinate, g_vTapAcross and g_vTapDown
// apart (one tap, at the coordinate itself, unless the pass filters a
// reduction). Each tap is the face pass's sampling, or the background where
// g_bShowBackground is set and the tap lies outside the box from (0, 0) to
// g_vSourceEnd, the image's far corner (a widened source ends before s = 1):
// the background wherever a turned rectangle has left the image. Inside, the
// sample point keeps half a texel from the image's edges, so no texel past
// them is blended in: at the edge the image's last texels repeat, as clamping
// to the edge of a texture of exactly the image would give. A NaN fails both
// tests and shows the background too. With one tap the sum is that tap's
// colour exactly. The engine's own texts, not exported: the exported ones
// build the upright program only, which this vertex text (the face pass's
// own) shares its attribute locations with.
const char kTurnedFragment[] = VIZCROP_FRAGMENT_HEAD
    "uniform   vec2               g_vSourceEnd;\n"
    "uniform   vec2               g_vHalfTexel;\n"
    "uniform   vec4               g_vBackground;\n"
    "uniform   bool               g_bShowBackground;\n"
    "uniform   ivec2              g_vTaps;\n"
    "uniform   vec2               g_vTapAcross;\n"
    "uniform   vec2               g_vTapDown;\n"
    "varying   vec2               g_vFaceTexcoord;\n"
    "\n"
    "vec4 tap(vec2 t)\n"
    "{\n"
    "    if (!g_bShowBackground ||\n"
    "        (all(greaterThanEqual(t, vec2(0.0))) && all(lessThanEqual(t, g_vSourceEnd))))\n"
    "        return texture2D(g_sFaceTexture,\n"
    "                         clamp(t, g_vHalfTexel, g_vSourceEnd - g_vHalfTexel));\n"
    "    return g_vBackground;\n"
    "}\n"
    "\n"
    "void main()\n"
    "{\n"
    "    vec2 first = g_vFaceTexcoord.xy - 0.5 * float(g_vTaps.x - 1) * g_vTapAcross\n"
    "                                   - 0.5 * float(g_vTaps.y - 1) * g_vTapDown;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int j = 0; j < 64; ++j) {\n"
    "        if (j >= g_vTaps.y) break;\n"
    "        for (int i = 0; i < 64; ++i) {\n"
    "            if (i >= g_vTaps.x) break;\n"
    "            sum += tap(first + float(i) * g_vTapAcross + float(j) * g_vTapDown);\n"
    "        }\n"
    "    }\n"
    "    gl_FragColor = sum / float(g_vTaps.x * g_vTaps.y);\n"
    "}\n";

#undef VIZCROP_FRAGMENT_HEAD

// The loops above bound the taps a side.
static_assert(vizcrop::kMaxTaps == 64, "the turned fragment text loops 64 taps a side at most");

}  // namespace

VIZCROP_EXPORT const char* g_image_retrieve_v_shader = kVertexShader;
VIZCROP_EXPORT const char* g_image_retrieve_f_shader = kFragmentShader;

namespace vizcrop {
const char* const kTurnedVertexShader = kVertexShader;
const char* const kTurnedFragmentShader = kTurnedFragment;
const char* const kFaceFragmentShader = kFragmentShader;
}  // namespace vizcrop
