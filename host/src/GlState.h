// What the stand-ins need of GL and EGL beyond the core entry points, and
// the guard that puts back every binding and setting they change in the
// caller's context.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2platform.h>
#include <GLES2/gl2ext.h>

namespace android {
namespace host {
namespace internal {

struct Extensions {
    PFNEGLCREATEIMAGEKHRPROC createImage;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC imageTargetTexture;
    PFNGLOBJECTLABELKHRPROC objectLabel;
    PFNGLGETOBJECTLABELKHRPROC getObjectLabel;
};

// Resolved once; a missing entry point is null.
const Extensions& extensions();

// Everything the stand-in changes in the caller's context, put back on exit.
class GlStateGuard {
public:
    GlStateGuard() {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpackAlignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &m_unpackRowLength);
        glGetIntegerv(GL_PACK_ALIGNMENT, &m_packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &m_packRowLength);
    }
    ~GlStateGuard() {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_texture));
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_framebuffer));
        glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, m_unpackRowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, m_packAlignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, m_packRowLength);
    }
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    GLint m_texture = 0, m_framebuffer = 0;
    GLint m_unpackAlignment = 4, m_unpackRowLength = 0, m_packAlignment = 4, m_packRowLength = 0;
};

inline bool haveContext() {
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

// Whether `context` of `display` still exists: contexts go with a display
// that is terminated or with their destroyer, and their handles can be
// reused. The question leaves no EGL error behind (the caller's next
// eglGetError() is about its own calls): a failed query's error is cleared by
// a successful one on the current context.
bool contextAlive(EGLDisplay display, EGLContext context);

}  // namespace internal
}  // namespace host
}  // namespace android
