// Names of EGL and GL error codes for log lines, so a failure reads as
// "EGL_BAD_ACCESS" rather than a number to look up.
#pragma once

#include <EGL/egl.h>
#include <GLES2/gl2.h>

namespace vizcrop {
namespace platform {

// "EGL_SUCCESS", "EGL_BAD_ACCESS", ...; "unknown EGL error" for other codes.
const char* eglErrorName(EGLint code);
// "GL_NO_ERROR", "GL_INVALID_OPERATION", ...; "unknown GL error" for other codes.
const char* glErrorName(GLenum code);

}  // namespace platform
}  // namespace vizcrop
