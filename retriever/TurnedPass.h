// What the turned crop (doTurnedFaceCrop) and the reduction filter add to
// the face pass: the texts of a second program, which samples like the face
// pass's, averages a grid of taps over each pixel's footprint
// (vizcrop_mesh/TapGrid.h) when a reduction is filtered, and shows the
// background where a turned source rectangle leaves the image; and how the
// render pass chooses between the two programs for each mesh.
#pragma once

#include <GLES2/gl2.h>

#include "ImageRetriever.h"
#include "vizcrop_mesh/TapGrid.h"

namespace vizcrop {

extern const char* const kTurnedVertexShader;
extern const char* const kTurnedFragmentShader;
// The face pass's own fragment text (g_image_retrieve_f_shader's first value).
extern const char* const kFaceFragmentShader;

// Whether `program` (linked by linkProgram, its shaders still attached) was
// built from the engine's own face texts, not from replaced exported ones.
// Then it draws a turned quad whose samples keep within the image exactly as
// the turned program does, at the face pass's cost.
bool builtFromEngineTexts(GLuint program);

}  // namespace vizcrop

struct ImageRetriever::MeshDraw {
    // Drawn by the turned program; otherwise by the face program.
    bool turnedProgram;
    // With the turned program: the background outside the image (a turned
    // rectangle), or the image's edge repeated (an upright one).
    bool background;
    // With the turned program: one tap unless a reduction is filtered.
    vizcrop::TapGrid taps;
};
