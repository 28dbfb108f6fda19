// Every ImageRetriever initialises the process's default EGL display; EGL
// keeps one initialisation per display, so the objects count their claims and
// only the last one terminates it.
#pragma once

#include <EGL/egl.h>

namespace vizcrop {

// eglInitialize, and with `claim` one more claim on the display, as one step:
// no other object's last release can terminate the display in between.
bool initializeDisplay(EGLDisplay display, bool claim);
// Drops a claim; when it was the last one and `terminate` is set, terminates
// the display before any other object can initialise it again.
void releaseDisplay(EGLDisplay display, bool terminate);

}  // namespace vizcrop
