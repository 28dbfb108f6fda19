#include "ContextRelease.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vizcrop {
namespace {

struct Registered {
    EGLContext context;
    pid_t pid;  // a forked child's copy of a context is not its to release
};

std::mutex g_lock;
// Never destroyed: threads may exit while the process's statics go.
std::vector<Registered>& contexts() {
    static auto* registered = new std::vector<Registered>();
    return *registered;
}

bool isEngineContext(EGLContext context) {
    const pid_t pid = getpid();
    std::lock_guard<std::mutex> lock(g_lock);
    for (const Registered& r : contexts()) {
        if (r.context == context && r.pid == pid) return true;
    }
    return false;
}

// Runs among the thread's C++ thread-local destructors, before EGL's own
// per-thread state goes.
struct ThreadRelease {
    ~ThreadRelease() {
        const EGLContext current = eglGetCurrentContext();
        if (current == EGL_NO_CONTEXT || !isEngineContext(current)) return;
        // The object that owns the context cannot be destroying it now: its
        // destructor would have had to make it current on its own thread,
        // which fails while it is current here.
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }
};

}  // namespace

void registerContext(EGLContext context) {
    std::lock_guard<std::mutex> lock(g_lock);
    contexts().push_back(Registered{context, getpid()});
}

void forgetContext(EGLContext context) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto& all = contexts();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Registered& r) { return r.context == context; }),
              all.end());
}

void armThreadRelease() {
    thread_local ThreadRelease release;
    (void)release;
}

}  // namespace vizcrop
