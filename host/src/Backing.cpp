// Buffers' memory as textures in a context of the stand-ins' own (see
// Backing.h).
#include "Backing.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "GlState.h"

namespace android {
namespace host {
namespace internal {
namespace {

// One context of the stand-ins' own per display, made on first use and made
// again when the display was terminated since. Only current inside an
// OwnContext scope, which holds g_ownLock: so never current on two threads.
struct Own {
    EGLDisplay display;
    EGLContext context;
};
std::mutex g_ownLock;

// The contexts, destroyed at exit in the process that made them: a context
// left to the end keeps its rasteriser threads running into the exit, where
// LeakSanitizer's stop-the-world tracer has been seen to crash on them. (This
// runs before Mesa's own exit handlers, which were registered earlier; a
// forked child touches none of its parent's.)
struct Owns {
    std::vector<Own> all;
    pid_t maker = getpid();
    ~Owns() {
        if (getpid() != maker) return;
        std::lock_guard<std::mutex> hold(g_ownLock);
        for (const Own& own : all) {
            if (contextAlive(own.display, own.context)) eglDestroyContext(own.display, own.context);
        }
        all.clear();
    }
};
std::vector<Own>& owns() {
    static Owns owns;
    return owns.all;
}

EGLContext makeOwnContext(EGLDisplay display) {
    // Any surface type but windows, which a surfaceless display has none of
    // (the default asks for them); the context is made current without one.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &found) || found < 1) {
        return EGL_NO_CONTEXT;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
}

// Makes the stand-ins' context of `display` current for the scope, and the
// caller's current again afterwards.
class OwnContext {
public:
    explicit OwnContext(EGLDisplay display)
        : m_hold(g_ownLock),
          m_display(eglGetCurrentDisplay()),
          m_draw(eglGetCurrentSurface(EGL_DRAW)),
          m_read(eglGetCurrentSurface(EGL_READ)),
          m_context(eglGetCurrentContext()) {
        for (const Own& own : owns()) {
            if (own.display == display && contextAlive(display, own.context)) {
                m_own = own.context;
            }
        }
        if (m_own == EGL_NO_CONTEXT) {
            m_own = makeOwnContext(display);
            if (m_own == EGL_NO_CONTEXT) return;
            auto& all = owns();
            for (auto it = all.begin(); it != all.end();) {
                it = it->display == display ? all.erase(it) : it + 1;
            }
            all.push_back(Own{display, m_own});
        }
        m_ok = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_own) == EGL_TRUE;
    }
    ~OwnContext() {
        if (m_context != EGL_NO_CONTEXT) {
            eglMakeCurrent(m_display, m_draw, m_read, m_context);
        } else if (m_ok) {
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

    bool ok() const { return m_ok; }
    EGLContext context() const { return m_own; }

private:
    std::lock_guard<std::mutex> m_hold;
    EGLDisplay m_display;
    EGLSurface m_draw, m_read;
    EGLContext m_context;
    EGLContext m_own = EGL_NO_CONTEXT;
    bool m_ok = false;
};

}  // namespace

void destroyBacking(const Backing& backing) {
    // Drawing of the caller's that may still read the memory comes first.
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) glFinish();
    if (!contextAlive(backing.display, backing.context)) return;
    extensions().destroyImage(backing.display, backing.image);
    OwnContext own(backing.display);
    if (own.ok() && own.context() == backing.context) {
        deleteTextureOverMemory(0, backing.memoryObject);
    }
}

bool backingAlive(const Backing& backing) {
    return contextAlive(backing.display, backing.context);
}

bool makeBacking(const HostHandle& h, const DriverMemory& bufferMemory, Backing* backing) {
    *backing = Backing{};
    const EGLDisplay display = eglGetCurrentDisplay();
    if (!zeroCopyAllowed() || display == EGL_NO_DISPLAY || !extensions().createImage) {
        return false;
    }
    const bool rgba = h.format == HAL_PIXEL_FORMAT_RGBA_8888;
    if (rgba && !bufferMemory.data) return false;

    Backing made;
    {
        OwnContext own(display);
        if (!own.ok()) return false;
        const size_t pitch = memoryRowPitch(h.width);
        if (pitch == 0 || (rgba && pitch != static_cast<size_t>(h.stride) * 4)) return false;
        if (rgba) {
            made.texels = bufferMemory.data;
        } else if (allocateDriverMemory(pitch * memoryRows(h.height), &made.shadow)) {
            made.texels = made.shadow.data;
        } else {
            return false;
        }
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        const GLuint texture = textureOverMemory(rgba ? bufferMemory : made.shadow, h.width,
                                                 h.height, &made.memoryObject);
        if (texture) {
            const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR,
                                         EGL_TRUE, EGL_NONE};
            made.image = extensions().createImage(
                display, own.context(), EGL_GL_TEXTURE_2D_KHR,
                reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)), attributes);
            // The image holds the texture's storage; the memory object stays.
            glDeleteTextures(1, &texture);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (!made.made()) {
            if (made.memoryObject) deleteTextureOverMemory(0, made.memoryObject);
            freeDriverMemory(&made.shadow);
            return false;
        }
        made.display = display;
        made.context = own.context();
        made.pitch = pitch;
        made.bytes = pitch * memoryRows(h.height);
    }
    *backing = made;
    return true;
}

}  // namespace internal
}  // namespace host
}  // namespace android
