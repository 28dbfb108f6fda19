// Helpers shared by the tests: a capture of the library's log lines, a GL
// context of the test's own, and page-guarded memory.
#pragma once

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "GuardedMemory.h"

namespace testing_support {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Records every log line (all priorities) while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Lines whose text is exactly `text`.
    int count(const std::string& text) const;
    // Lines whose text starts with `prefix`.
    int countPrefix(const std::string& prefix) const;
    bool has(int priority, const std::string& text) const;
    // Index of the first line with this text, or -1.
    int indexOf(const std::string& text) const;
    void clear();
    std::string dump() const;

private:
    int32_t m_previousPriority;
};

// A surfaceless context of the test's own, current on the calling thread.
class GlContext {
public:
    GlContext();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ok() const { return m_context != EGL_NO_CONTEXT; }
    void makeCurrent();
    EGLDisplay display() const { return m_display; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// A framebuffer of the test's own whose colour attachment is a texture bound
// to `image`; bound while it lives, unbound and deleted afterwards.
class ImageFramebuffer {
public:
    explicit ImageFramebuffer(void* image);
    ~ImageFramebuffer();
    ImageFramebuffer(const ImageFramebuffer&) = delete;
    ImageFramebuffer& operator=(const ImageFramebuffer&) = delete;

    bool complete() const;
    // Fills the whole attachment with one colour and waits for the GPU.
    void clear(float r, float g, float b, float a);
    // w x h RGBA pixels from the bottom-left corner, rows packed.
    std::vector<uint8_t> read(int w, int h) const;

private:
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
};

// Drains and returns pending GL errors of the current context.
std::vector<GLenum> drainGlErrors();
// The errors' names, comma-separated ("GL_INVALID_VALUE, GL_OUT_OF_MEMORY").
std::string glErrorNames(const std::vector<GLenum>& errors);
// Drains the pending GL errors of the current context: success when there
// were none, otherwise a failure that names each one.
testing::AssertionResult noGlErrorsPending();

// Live GL names of each kind in the current context. GL hands out ever
// larger names, so every name up to well past the next one is looked at.
struct LiveNames {
    int textures = 0, framebuffers = 0, programs = 0, shaders = 0;
    bool operator==(const LiveNames& o) const {
        return textures == o.textures && framebuffers == o.framebuffers && programs == o.programs &&
               shaders == o.shaders;
    }
};
LiveNames liveNames();
std::ostream& operator<<(std::ostream& os, const LiveNames& n);

using guarded_memory::GuardedMemory;

}  // namespace testing_support
