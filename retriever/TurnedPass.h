// What the turned crop (doTurnedFaceCrop) adds to the face pass: the texts of
// its second program. The program samples like the face pass's and shows the
// background where a turned source rectangle leaves the image; the render
// pass switches to it for the rectangles that are turned (Upright.h).
#pragma once

namespace vizcrop {

extern const char* const kTurnedVertexShader;
extern const char* const kTurnedFragmentShader;

}  // namespace vizcrop
