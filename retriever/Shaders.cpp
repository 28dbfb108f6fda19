// The two shader texts of the face pass. They are exported as writable
// pointers: createShaderProgram compiles whatever they point to at that time.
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

}  // namespace

VIZCROP_EXPORT const char* g_image_retrieve_v_shader = kVertexShader;
VIZCROP_EXPORT const char* g_image_retrieve_f_shader = kFragmentShader;
