// Every ImageRetriever initialises the process's default EGL display; EGL
// keeps one initialisation per display, so the objects count their claims and
// only the last one terminates it. The count also remembers which process
// initialised the display: a forked child inherits it initialised, but none
// of the driver's threads that serve it.
#pragma once

#include <EGL/egl.h>
#include <sys/types.h>

namespace vizcrop {

// eglInitialize, and with `claim` one more claim on the display, as one step:
// no other object's last release can terminate the display in between.
bool initializeDisplay(EGLDisplay display, bool claim);
// Drops a claim; when it was the last one and `terminate` is set, terminates
// the display before any other object can initialise it again.
void releaseDisplay(EGLDisplay display, bool terminate);

// The process that initialised the display, when this process is a child
// forked from it while the display was still initialised there; 0 otherwise
// (no display was ever initialised, or the last claim terminated it before
// the fork). Any GL work in such a child waits for ever for the parent's
// driver threads.
pid_t displayInheritedFrom();

}  // namespace vizcrop
