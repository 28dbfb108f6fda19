// The off-screen EGL context on a 1 x 1 pbuffer and the face shader program.
#include <unistd.h>

#include "ContextRelease.h"
#include "DisplayCount.h"
#include "EngineShared.h"
#include "ErrorNames.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"

namespace {

using vizcrop::kNoName;
constexpr GLsizei kInfoLogSize = 1024;

// The EGL call that failed, with the error EGL gives for it.
void logEglFailure(const char* step, const char* call) {
    IR_LOGE("[%s] %s failed: %s", step, call, vizcrop::platform::eglErrorName(eglGetError()));
}

}  // namespace

bool ImageRetriever::createGPUEnvironment(bool reset) {
    if (inForkedChild()) {
        IR_LOGE("[%s] the EGL environment belongs to process %d, not to this forked child",
                __func__, static_cast<int>(m_nOwnerPid));
        return false;
    }
    if (reset && m_bEGLReady) {
        // The old context goes with what it owns: a service that resets again
        // and again would otherwise keep one more context each time. The
        // graphic buffers and their EGL images belong to the display and are
        // kept; the next crop makes its GL names again in the new context.
        if (eglMakeCurrent(m_hDisplay, m_hSurface, m_hSurface, m_hContext)) {
            releaseContextNames(true);
            releaseEGL();
        } else {
            // Another thread holds the context: nothing of it can be
            // released from here, so it is only forgotten.
            logEglFailure(__func__, "eglMakeCurrent");
            releaseContextNames(false);
            vizcrop::forgetContext(m_hContext);
            m_hSurface = EGL_NO_SURFACE;
            m_hContext = EGL_NO_CONTEXT;
        }
    }
    if (reset) {
        m_bEGLReady = false;
        m_hProgram = kNoName;
        m_hTurnedProgram = kNoName;
    }
    return initEGL() && createShaderProgram();
}

void ImageRetriever::releaseEGL() {
    if (m_hContext != EGL_NO_CONTEXT && eglGetCurrentContext() == m_hContext) {
        eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (m_hSurface != EGL_NO_SURFACE) eglDestroySurface(m_hDisplay, m_hSurface);
    if (m_hContext != EGL_NO_CONTEXT) {
        vizcrop::forgetContext(m_hContext);
        eglDestroyContext(m_hDisplay, m_hContext);
    }
    m_hSurface = EGL_NO_SURFACE;
    m_hContext = EGL_NO_CONTEXT;
    m_bEGLReady = false;
}

bool ImageRetriever::initEGL() {
    if (m_bEGLReady) return true;

    // The display this process inherited initialised from its parent is
    // served by driver threads that stayed there: a context made on it here
    // would be made, and its first draw would never return.
    if (const pid_t parent = vizcrop::displayInheritedFrom()) {
        IR_LOGE("[%s] the EGL display was initialised by process %d before it forked this one; "
                "the driver's threads stayed there, so no GPU work can run here",
                __func__, static_cast<int>(parent));
        return false;
    }

    m_hDisplay = vizcrop::platform::defaultDisplay();
    if (m_hDisplay == EGL_NO_DISPLAY) {
        logEglFailure(__func__, "eglGetDisplay");
        return false;
    }
    IR_LOGI("[%s] eglGetDisplay success", __func__);

    if (!vizcrop::initializeDisplay(m_hDisplay, !m_bDisplayCounted)) {
        logEglFailure(__func__, "eglInitialize");
        return false;
    }
    m_bDisplayCounted = true;
    m_nOwnerPid = getpid();

    // From here on a failure releases what this call made, this object's
    // claim on the display included, so a failed initEGL leaves nothing.
    const char* step = __func__;
    auto fail = [this, step](const char* call, bool withError) {
        if (withError) logEglFailure(step, call);
        releaseEGL();
        vizcrop::releaseDisplay(m_hDisplay, true);
        m_bDisplayCounted = false;
        return false;
    };

    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE, vizcrop::platform::configSurfaceType(),
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 16,
        EGL_STENCIL_SIZE, 4,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(m_hDisplay, configAttributes, &config, 1, &found)) {
        return fail("eglChooseConfig", true);
    }
    if (found < 1) {
        // Not an EGL error: the display simply has no such config.
        IR_LOGE("[%s] eglChooseConfig found no matching config", __func__);
        return fail("eglChooseConfig", false);
    }
    IR_LOGI("[%s] eglChooseConfig success", __func__);
    m_hConfig = config;

    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_hContext = eglCreateContext(m_hDisplay, m_hConfig, EGL_NO_CONTEXT, contextAttributes);
    if (m_hContext == EGL_NO_CONTEXT) return fail("eglCreateContext", true);
    vizcrop::registerContext(m_hContext);
    IR_LOGI("[%s] eglCreateContext success", __func__);

    const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    m_hSurface = eglCreatePbufferSurface(m_hDisplay, m_hConfig, pbufferAttributes);
    if (m_hSurface == EGL_NO_SURFACE) return fail("eglCreatePbufferSurface", true);
    IR_LOGI("[%s] eglCreatePbufferSurface success", __func__);

    if (!eglMakeCurrent(m_hDisplay, m_hSurface, m_hSurface, m_hContext)) {
        return fail("eglMakeCurrent", true);
    }
    IR_LOGI("[%s] eglMakeCurrent success", __func__);
    vizcrop::armThreadRelease();

    m_bEGLReady = true;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_nMaxTextureSize);

    EGLDisplay currentDisplay = eglGetCurrentDisplay();
    EGLSurface readSurface = eglGetCurrentSurface(EGL_READ);
    EGLSurface drawSurface = eglGetCurrentSurface(EGL_DRAW);
    EGLContext currentContext = eglGetCurrentContext();
    // The handles are printed as the 32-bit numbers a device's log shows.
    auto number = [](const void* handle) {
        return static_cast<int>(reinterpret_cast<uintptr_t>(handle));
    };
    IR_LOGI("[%s] egl info: %d, %d, %d", __func__, number(m_hDisplay), number(m_hContext),
            number(m_hSurface));
    IR_LOGI("[%s] egl info: %d, %d, %d, %d", __func__, number(currentDisplay),
            number(currentContext), number(readSurface), number(drawSurface));
    return true;
}

GLuint ImageRetriever::linkProgram(const char* step, const char* vertexText,
                                   const char* fragmentText, GLuint* vertexShader,
                                   GLuint* fragmentShader) {
    *vertexShader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(*vertexShader, 1, &vertexText, nullptr);
    glCompileShader(*vertexShader);
    *fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(*fragmentShader, 1, &fragmentText, nullptr);
    glCompileShader(*fragmentShader);

    // A broken vertex shader shows up as a link failure below.
    GLint compiled = GL_FALSE;
    glGetShaderiv(*fragmentShader, GL_COMPILE_STATUS, &compiled);
    GLuint program = kNoName;
    if (!compiled) {
        char log[kInfoLogSize] = {};
        glGetShaderInfoLog(*fragmentShader, kInfoLogSize, nullptr, log);
        IR_LOGE("[%s] compile failed! %s", step, log);
    } else {
        program = glCreateProgram();
        glAttachShader(program, *vertexShader);
        glAttachShader(program, *fragmentShader);
        glBindAttribLocation(program, m_nVertexAttrib, "g_vVertex");
        glBindAttribLocation(program, m_nTexcoordAttrib, "g_vTexcoord");
        glLinkProgram(program);

        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[kInfoLogSize] = {};
            glGetProgramInfoLog(program, kInfoLogSize, nullptr, log);
            IR_LOGE("[%s] link failed! %s", step, log);
            // An unlinked program draws nothing: it is no program, and the
            // next call builds again, as after a compile failure.
            glDeleteProgram(program);
            program = kNoName;
        }
    }
    // Attached shaders live on with their program.
    glDeleteShader(*vertexShader);
    glDeleteShader(*fragmentShader);
    return program;
}

bool ImageRetriever::createShaderProgram() {
    if (m_hProgram != kNoName) return true;

    GLuint vertexShader = 0, fragmentShader = 0;
    m_hProgram = linkProgram(__func__, g_image_retrieve_v_shader, g_image_retrieve_f_shader,
                             &vertexShader, &fragmentShader);
    if (m_hProgram == kNoName) return false;

    m_nTextureUniform = glGetUniformLocation(m_hProgram, "g_sFaceTexture");
    IR_LOGI("[%s] egl ShaderProgram success, %d, %d, %d\n", __func__, m_hProgram, vertexShader,
            fragmentShader);
    IR_LOGI("[%s] egl Bind Attrib success, %d, %d\n", __func__, m_nVertexAttrib,
            m_nTexcoordAttrib);
    IR_LOGI("[%s] egl Bind Uniform success, %d\n", __func__, m_nTextureUniform);
    return true;
}
