#include "ContextRelease.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "PlatformBridge.h"

namespace vizcrop {
namespace {

struct Registered {
    EGLContext context;
    pid_t pid;  // a forked child's copy of a context is not its to release
    // The thread it was last made current on by an engine object, until
    // that thread lets it go; 0 for none.
    pid_t ownerTid;
    char ownerName[16];
};

std::mutex g_lock;
// Moves on whenever a context is registered, forgotten or let go, so that a
// thread's record of what it noted last goes stale with it.
std::atomic<uint64_t> g_changes{1};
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
        std::lock_guard<std::mutex> lock(g_lock);
        for (Registered& r : contexts()) {
            if (r.context == current) r.ownerTid = 0;
        }
        g_changes.fetch_add(1);
    }
    // What this thread recorded last: that context, at that count of changes.
    EGLContext noted = EGL_NO_CONTEXT;
    uint64_t notedAt = 0;
};

}  // namespace

void registerContext(EGLContext context) {
    std::lock_guard<std::mutex> lock(g_lock);
    contexts().push_back(Registered{context, getpid(), 0, {}});
    g_changes.fetch_add(1);
}

void forgetContext(EGLContext context) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto& all = contexts();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Registered& r) { return r.context == context; }),
              all.end());
    g_changes.fetch_add(1);
}

void armThreadRelease() {
    thread_local ThreadRelease release;
    const EGLContext current = eglGetCurrentContext();
    const uint64_t changes = g_changes.load();
    if (release.noted == current && release.notedAt == changes) return;
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const pid_t pid = getpid();
    std::lock_guard<std::mutex> lock(g_lock);
    for (Registered& r : contexts()) {
        if (r.context == current && r.pid == pid) {
            r.ownerTid = tid;
            std::copy(name, name + sizeof name, r.ownerName);
        } else if (r.ownerTid == tid) {
            r.ownerTid = 0;  // a thread has one current context
        }
    }
    release.noted = current;
    release.notedAt = changes;
}

ContextOwner contextOwner(EGLContext context) {
    ContextOwner owner;
    if (context == EGL_NO_CONTEXT) return owner;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const pid_t pid = getpid();
    std::lock_guard<std::mutex> lock(g_lock);
    for (const Registered& r : contexts()) {
        if (r.context != context || r.pid != pid || r.ownerTid == 0 || r.ownerTid == self) continue;
        owner.tid = static_cast<int>(r.ownerTid);
        std::copy(r.ownerName, r.ownerName + sizeof owner.name, owner.name);
        owner.name[sizeof owner.name - 1] = '\0';
    }
    return owner;
}

void logContextOwner(const char* step, const ContextOwner& owner) {
    if (owner.tid == 0) return;
    IR_LOGE("[%s] the context is current on thread %d (%s), which still holds it: call from "
            "that thread, or once it has ended",
            step, owner.tid, owner.name);
}

}  // namespace vizcrop
