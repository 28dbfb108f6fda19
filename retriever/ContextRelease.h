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
// current on it, and records the thread as the one the current context is
// current on. After the first call on a thread, a check of two thread-local
// words (the registry is locked again only after a context was registered,
// forgotten or let go somewhere).
void armThreadRelease();

// The thread an engine context stays current on, as recorded above until
// that thread lets it go or ends: tid 0 when there is none or it is the
// caller.
struct ContextOwner {
    int tid = 0;
    char name[16] = {};
};
ContextOwner contextOwner(EGLContext context);

// Where the owner is another thread, logs at ERROR under `step` which thread
// that is: "[<step>] the context is current on thread <tid> (<name>), which
// still holds it: ...". Nothing otherwise.
void logContextOwner(const char* step, const ContextOwner& owner);

}  // namespace vizcrop
