// Creates a headless EGL + GLES2 context on Mesa's surfaceless platform,
// renders into a 1x1 framebuffer object and reads the pixel back.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Matches whole names in a space-separated list. A hit inside a longer name is passed over and the
// search goes on behind it, so "EGL_foo" is not found in "EGL_foo_bar". A null list, which
// eglQueryString returns on failure, counts as not having the extension.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t len = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += len) {
        // The first test guards the second: p[-1] is read only when p is past the start of the
        // list.
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[len] == ' ' || p[len] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

TEST(EglSmoke, SurfacelessContextRendersAndReadsBack) {
    // An extension entry point, so it is looked up at run time.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(getPlatformDisplay, nullptr);
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(dpy, EGL_NO_DISPLAY);
    EGLint major = 0, minor = 0;
    ASSERT_TRUE(eglInitialize(dpy, &major, &minor)) << std::hex << eglGetError();
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));

    const bool surfaceless =
        hasExtension(eglQueryString(dpy, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    // A surface type of 0 puts no demand on the config. Leaving the attribute out would ask for
    // window support, its default, which a headless platform may not offer.
    const EGLint cfgAttribs[] = {
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT,
        EGL_NONE};
    EGLConfig cfg = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(dpy, cfgAttribs, &cfg, 1, &count));
    // eglChooseConfig also succeeds when nothing matches, so the count needs its own check.
    ASSERT_EQ(count, 1);

    // Without this attribute the client version defaults to 1.
    const EGLint ctxAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, ctxAttribs);
    ASSERT_NE(ctx, EGL_NO_CONTEXT) << std::hex << eglGetError();

    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaceless) {
        const EGLint pbAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(dpy, cfg, pbAttribs);
        ASSERT_NE(surface, EGL_NO_SURFACE) << std::hex << eglGetError();
    }
    // Binding a context with EGL_NO_SURFACE is allowed only with the surfaceless extension;
    // otherwise the pbuffer is bound.
    ASSERT_TRUE(eglMakeCurrent(dpy, surface, surface, ctx)) << std::hex << eglGetError();

    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    std::printf("EGL %d.%d, %s, GL_RENDERER: %s\n", major, minor,
                surfaceless ? "surfaceless context" : "1x1 pbuffer", renderer);

    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    // Drawing goes to the texture in both cases, since a surfaceless context has no usable default
    // framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    // 0.5 falls at 127.5 on the byte scale, so 127 and 128 are both accepted. These checks are
    // EXPECT, so a wrong pixel still lets the cleanup run.
    EXPECT_NEAR(px[2], 128, 1);
    EXPECT_EQ(px[3], 255);

    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    // Unbound first, because EGL puts off destroying a context or surface while it is current.
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
}

}  // namespace
