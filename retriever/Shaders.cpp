// The two shader texts of the face pass. They are exported as writable
// pointers: createShaderProgram compiles whatever they point to at that time.
// Beside them, the texts of the turned pass (doTurnedFaceCrop).
#include "TurnedPass.h"
#include "VizcropTypes.h"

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

const char kFragmentShader[] =
    "#extension GL_OES_EGL_image_external:require\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "   precision highp float;\n"
    "#else\n"
    "   precision mediump float;\n"
    "#endif\n"
    "\n"
    "uniform   samplerExternalOES g_sFaceTexture;\n"
    "varying   vec2               g_vFaceTexcoord;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(g_sFaceTexture, g_vFaceTexcoord.xy);\n"
    "}\n";

// The turned pass's fragment text: the face pass's sampling, and the
// background wherever the turned rectangle has left the image: where the
// texture coordinate lies outside the box from (0, 0) to g_vSourceEnd, the
// image's far corner (a widened source ends before s = 1). Inside, the
// sample point keeps half a texel from the image's edges, so no texel past
// them is blended in: at the edge the image's last texels repeat, as clamping
// to the edge of a texture of exactly the image would give. A NaN fails both
// tests and shows the background too. The engine's own texts, not exported:
// the exported ones build the upright program only, which this vertex text
// (the face pass's own) shares its attribute locations with.
const char kTurnedFragment[] =
    "#extension GL_OES_EGL_image_external:require\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "   precision highp float;\n"
    "#else\n"
    "   precision mediump float;\n"
    "#endif\n"
    "\n"
    "uniform   samplerExternalOES g_sFaceTexture;\n"
    "uniform   vec2               g_vSourceEnd;\n"
    "uniform   vec2               g_vHalfTexel;\n"
    "uniform   vec4               g_vBackground;\n"
    "varying   vec2               g_vFaceTexcoord;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    vec2 t = g_vFaceTexcoord.xy;\n"
    "    if (all(greaterThanEqual(t, vec2(0.0))) && all(lessThanEqual(t, g_vSourceEnd)))\n"
    "        gl_FragColor = texture2D(g_sFaceTexture,\n"
    "                                 clamp(t, g_vHalfTexel, g_vSourceEnd - g_vHalfTexel));\n"
    "    else\n"
    "        gl_FragColor = g_vBackground;\n"
    "}\n";

}  // namespace

VIZCROP_EXPORT const char* g_image_retrieve_v_shader = kVertexShader;
VIZCROP_EXPORT const char* g_image_retrieve_f_shader = kFragmentShader;

namespace vizcrop {
const char* const kTurnedVertexShader = kVertexShader;
const char* const kTurnedFragmentShader = kTurnedFragment;
}  // namespace vizcrop
