// An engine context current on a thread that exits would stay current there
// for good: EGL releases a thread's context only through that thread, so
// every later eglMakeCurrent of it elsewhere fails and its object could
// neither crop again nor release it. Each thread that makes an engine
// context current arms, once, a hook that runs when the thread exits and
// releases whichever engine context of this process is current on it then.
#pragma once

#include <EGL/egl.h>

namespace vizcrop {

// The contexts the hook may release: those made by this process's engine
// objects and not yet destroyed.
void registerContext(EGLContext context);
void forgetContext(EGLContext context);

// Arms the calling thread's exit hook, after an engine context was made
// current on it. After the first call on a thread, a check of a thread-local
// flag.
void armThreadRelease();

}  // namespace vizcrop
