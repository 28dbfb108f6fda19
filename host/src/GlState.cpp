#include "GlState.h"

namespace android {
namespace host {
namespace internal {
namespace {

template <typename Function>
Function entryPoint(const char* name, const char* alternative) {
    auto found = eglGetProcAddress(name);
    if (!found && alternative) found = eglGetProcAddress(alternative);
    return reinterpret_cast<Function>(found);
}

}  // namespace

const Extensions& extensions() {
    static const Extensions ext = {
        entryPoint<PFNEGLCREATEIMAGEKHRPROC>("eglCreateImageKHR", nullptr),
        entryPoint<PFNEGLDESTROYIMAGEKHRPROC>("eglDestroyImageKHR", nullptr),
        entryPoint<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>("glEGLImageTargetTexture2DOES", nullptr),
        entryPoint<PFNGLOBJECTLABELKHRPROC>("glObjectLabel", "glObjectLabelKHR"),
        entryPoint<PFNGLGETOBJECTLABELKHRPROC>("glGetObjectLabel", "glGetObjectLabelKHR"),
    };
    return ext;
}

bool contextAlive(EGLDisplay display, EGLContext context) {
    EGLint unused = 0;
    if (eglQueryContext(display, context, EGL_CONFIG_ID, &unused) == EGL_TRUE) return true;
    const EGLContext current = eglGetCurrentContext();
    if (current != EGL_NO_CONTEXT) {
        eglQueryContext(eglGetCurrentDisplay(), current, EGL_CONFIG_ID, &unused);
    } else {
        // With no context current there is none to query, so reading the error is what resets it.
        eglGetError();
    }
    return false;
}

}  // namespace internal
}  // namespace host
}  // namespace android
