// Every ImageRetriever initialises the process's default EGL display; EGL
// keeps one initialisation per display, so the objects count their claims and
// only the last one terminates it.
#pragma once

namespace vizcrop {

void retainDisplay();
// True when the caller held the last claim.
bool releaseDisplay();

}  // namespace vizcrop
