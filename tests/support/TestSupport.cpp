/*
 * Gathers Android log lines into one process-wide list for tests to query, and gives them a small
 * GLES 2 context, a framebuffer over an EGL image, and checks on GL errors and live GL names. The
 * log callback appends to the list under a lock, and the capture's queries work on copies of it.
 * The GL helpers act on the context current on the calling thread, so one must be current before a
 * framebuffer is made or names are counted.
 */
#include "TestSupport.h"

#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vizcrop_host/HostLog.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "ErrorNames.h"

namespace testing_support {
namespace {

std::mutex g_lock;
std::vector<LogLine> g_lines;

// The logger callback has no user argument, so it writes to globals. A null tag or message becomes
// an empty string, because a std::string can't be built from null.
void record(const __android_logger_data* data, const char* message) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.push_back({data->priority, data->tag ? data->tag : "", message ? message : ""});
}

}  // namespace

// Captures share one list and one logger slot, so they must not overlap: a second one empties the
// first's lines, and whichever ends first stops recording for both.
LogCapture::LogCapture() {
    clear();
    m_previousPriority = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(record);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(android::host::logLine);
    __android_log_set_minimum_priority(m_previousPriority);
}

// The copy lets callers iterate while other threads go on logging. The lock is not recursive, so
// never call this with it held.
std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

int LogCapture::count(const std::string& text) const {
    int n = 0;
    for (const auto& line : lines()) n += line.text == text;
    return n;
}

int LogCapture::countPrefix(const std::string& prefix) const {
    int n = 0;
    // A line shorter than the prefix compares unequal, and an empty prefix counts every line.
    for (const auto& line : lines()) n += line.text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

bool LogCapture::has(int priority, const std::string& text) const {
    for (const auto& line : lines()) {
        if (line.priority == priority && line.text == text) return true;
    }
    return false;
}

int LogCapture::indexOf(const std::string& text) const {
    auto all = lines();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].text == text) return static_cast<int>(i);
    }
    return -1;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}

std::string LogCapture::dump() const {
    std::string out;
    for (const auto& line : lines()) {
        out += std::to_string(line.priority) + " " + line.tag + ": " + line.text + "\n";
    }
    return out;
}

// An early return leaves the context at EGL_NO_CONTEXT, which is what ok() reports on.
GlContext::GlContext() {
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) return;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                                       EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(m_display, configAttributes, &config, 1, &found) || found < 1) return;
    const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, pbuffer);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
    makeCurrent();
}

GlContext::~GlContext() {
    if (m_display == EGL_NO_DISPLAY) return;
    // Released first, because EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    // The display is left initialised: engine objects of the same process
    // may share it.
}

void GlContext::makeCurrent() {
    eglMakeCurrent(m_display, m_surface, m_surface, m_context);
}

ImageFramebuffer::ImageFramebuffer(void* image) {
    // An extension entry point, so it is looked up at run time, once per process.
    static const auto imageTargetTexture = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
        eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // The texture takes the image as its storage, so clear() writes into the image and read() sees
    // its pixels.
    imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
}

ImageFramebuffer::~ImageFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_texture);
}

// Like clear() and read(), this acts on the bound framebuffer, so nothing else may be bound in
// between.
bool ImageFramebuffer::complete() const {
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void ImageFramebuffer::clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
}

std::vector<uint8_t> ImageFramebuffer::read(int w, int h) const {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Puts back GL's default of 4, not a value the caller may have set.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

std::vector<GLenum> drainGlErrors() {
    std::vector<GLenum> errors;
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return errors;
    // The cap of 16 ends the loop even if glGetError keeps returning errors.
    for (GLenum error = glGetError(); error != GL_NO_ERROR && errors.size() < 16;
         error = glGetError()) {
        errors.push_back(error);
    }
    return errors;
}

LiveNames liveNames() {
    GLuint next = 0;
    glGenTextures(1, &next);
    glDeleteTextures(1, &next);
    LiveNames names;
    // With next at 10 the scan runs to 256; with 300 it runs to 364.
    for (GLuint name = 1; name <= std::max<GLuint>(next + 64, 256); ++name) {
        // A texture name that was generated but never bound is not counted, which also keeps the
        // probe above out.
        names.textures += glIsTexture(name) == GL_TRUE;
        names.framebuffers += glIsFramebuffer(name) == GL_TRUE;
        names.programs += glIsProgram(name) == GL_TRUE;
        names.shaders += glIsShader(name) == GL_TRUE;
    }
    return names;
}

std::ostream& operator<<(std::ostream& os, const LiveNames& n) {
    return os << n.textures << " textures, " << n.framebuffers << " framebuffers, " << n.programs
              << " programs, " << n.shaders << " shaders";
}

std::string glErrorNames(const std::vector<GLenum>& errors) {
    std::string names;
    for (GLenum error : errors) {
        if (!names.empty()) names += ", ";
        names += vizcrop::platform::glErrorName(error);
    }
    return names;
}

// Errors are consumed, so a second call succeeds; so does a call without a current context.
testing::AssertionResult noGlErrorsPending() {
    const std::vector<GLenum> errors = drainGlErrors();
    if (errors.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "GL errors left pending: " << glErrorNames(errors);
}

}  // namespace testing_support
