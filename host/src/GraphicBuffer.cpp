// Host graphic buffers: memory from a memfd, mapped shared for the buffer's
// whole life, and GPU-side copies (EGL images over RGBA textures) kept in step
// with it. A process-wide registry maps each buffer's fd to the buffer so that
// the converter stand-in can find the memory and images behind an fd.
#include <ui/GraphicBuffer.h>
#include <vizcrop_host/HostPlatform.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2platform.h>
#include <GLES2/gl2ext.h>
#include <libyuv/convert_argb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace android {
namespace {

// The handle as the engine reads it: the fd is the first word after the
// three-word header (byte 12), the CPU address the word at byte 40, 32 bits
// wide on a 32-bit build and pointer-sized on a 64-bit one.
struct HostHandle {
    int version;
    int numFds;
    int numInts;
    int fd;
    int magic;
    int format;
    int width;
    int height;
    int stride;
    int size;
    uintptr_t address;
};
static_assert(offsetof(HostHandle, fd) == 12, "fd must follow the handle header");
static_assert(offsetof(HostHandle, address) == 40, "CPU address must sit at byte 40");

constexpr int kHandleMagic = 0x56435a48;  // "HZCV"

std::atomic<uint32_t> g_strideAlignment{0};

uint32_t alignmentFromEnvironment() {
    const char* value = std::getenv("VIZCROP_HOST_STRIDE_ALIGN");
    long pixels = value ? std::strtol(value, nullptr, 10) : 0;
    return pixels > 0 ? static_cast<uint32_t>(pixels) : 32u;
}

uint64_t bytesFor(int32_t format, uint64_t stride, uint64_t height) {
    switch (format) {
        case HAL_PIXEL_FORMAT_RGBA_8888:
            return stride * height * 4;
        case HAL_PIXEL_FORMAT_YCrCb_420_SP:
            // Luma rows, then one chroma row for every two luma rows (rounded
            // up, so odd heights keep a full last chroma row).
            return stride * (height + (height + 1) / 2);
        default:
            return 0;
    }
}

// ---- registry -------------------------------------------------------------

struct Entry {
    GraphicBuffer* buffer;
    std::vector<EGLImageKHR> images;
};

std::mutex g_registryLock;
std::map<int, Entry>& registry() {
    static std::map<int, Entry> entries;
    return entries;
}

const HostHandle* hostHandle(const GraphicBuffer* buffer) {
    return reinterpret_cast<const HostHandle*>(buffer->handle);
}

// ---- statistics and test hooks --------------------------------------------

std::atomic<uint64_t> g_uploads{0}, g_uploadedBytes{0}, g_readBacks{0}, g_readBackBytes{0},
    g_conversions{0}, g_nanoseconds{0};
std::atomic<int> g_failImages{0};

class Timer {
public:
    ~Timer() {
        auto spent = std::chrono::steady_clock::now() - m_start;
        g_nanoseconds.fetch_add(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// ---- GL helpers -----------------------------------------------------------

struct Extensions {
    PFNEGLCREATEIMAGEKHRPROC createImage;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC imageTargetTexture;
};

const Extensions& extensions() {
    static const Extensions ext = {
        reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR")),
        reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR")),
        reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
            eglGetProcAddress("glEGLImageTargetTexture2DOES")),
    };
    return ext;
}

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

// Writes the buffer's memory into the texture bound to GL_TEXTURE_2D.
void fillBoundTexture(const HostHandle& h) {
    Timer timer;
    const auto* memory = reinterpret_cast<const uint8_t*>(h.address);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (h.format == HAL_PIXEL_FORMAT_RGBA_8888) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, h.stride);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        memory);
    } else {
        thread_local std::vector<uint8_t> rgba;
        rgba.resize(static_cast<size_t>(h.width) * h.height * 4);
        const uint8_t* vu = memory + static_cast<size_t>(h.stride) * h.height;
        libyuv::NV21ToABGR(memory, h.stride, vu, h.stride, rgba.data(), h.width * 4, h.width,
                           h.height);
        g_conversions.fetch_add(1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
    }
    g_uploads.fetch_add(1);
    g_uploadedBytes.fetch_add(static_cast<uint64_t>(h.size));
}

void fillImage(const HostHandle& h, EGLImageKHR image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    fillBoundTexture(h);
    glDeleteTextures(1, &texture);
}

bool haveContext() {
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

}  // namespace

// ---- GraphicBuffer --------------------------------------------------------

GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint32_t u) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = f;
    usage = u;

    const uint32_t align = host::strideAlignment();
    const uint64_t alignedWidth = (static_cast<uint64_t>(w) + align - 1) / align * align;
    const uint64_t bytes = bytesFor(f, alignedWidth, h);
    if (w == 0 || h == 0 || bytes == 0 || alignedWidth > INT32_MAX || bytes > INT32_MAX) return;

    int fd = memfd_create("vizcrop-graphic-buffer", MFD_CLOEXEC);
    if (fd < 0) return;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        ::close(fd);
        return;
    }

    auto* hh = new HostHandle{};
    hh->version = static_cast<int>(sizeof(native_handle_t));
    hh->numFds = 1;
    hh->numInts = static_cast<int>((sizeof(HostHandle) - offsetof(HostHandle, magic)) / sizeof(int));
    hh->fd = fd;
    hh->magic = kHandleMagic;
    hh->format = f;
    hh->width = width;
    hh->height = height;
    hh->stride = static_cast<int>(alignedWidth);
    hh->size = static_cast<int>(bytes);
    hh->address = reinterpret_cast<uintptr_t>(memory);

    stride = hh->stride;
    m_size = static_cast<uint32_t>(bytes);
    handle = reinterpret_cast<const native_handle_t*>(hh);

    std::lock_guard<std::mutex> lock(g_registryLock);
    registry()[fd] = Entry{this, {}};
}

GraphicBuffer::~GraphicBuffer() {
    const HostHandle* hh = hostHandle(this);
    if (!hh) return;
    {
        // Images outlive the buffer as EGL objects; the buffer only forgets them.
        std::lock_guard<std::mutex> lock(g_registryLock);
        registry().erase(hh->fd);
    }
    munmap(reinterpret_cast<void*>(hh->address), static_cast<size_t>(hh->size));
    ::close(hh->fd);
    delete hh;
}

status_t GraphicBuffer::lock(uint32_t lockUsage, void** vaddr) {
    const HostHandle* hh = hostHandle(this);
    if (!hh) {
        if (vaddr) *vaddr = nullptr;
        return NO_MEMORY;
    }
    if (vaddr) *vaddr = reinterpret_cast<void*>(hh->address);
    m_lockUsage = lockUsage;
    m_locked = true;
    return OK;
}

status_t GraphicBuffer::unlock() {
    const HostHandle* hh = hostHandle(this);
    if (!hh || !m_locked) return INVALID_OPERATION;
    m_locked = false;
    if (!(m_lockUsage & GRALLOC_USAGE_SW_WRITE_MASK) || !haveContext()) return OK;

    std::vector<EGLImageKHR> images;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it != registry().end()) images = it->second.images;
    }
    if (images.empty()) return OK;
    GlStateGuard guard;
    for (EGLImageKHR image : images) fillImage(*hh, image);
    return OK;
}

// ---- host platform --------------------------------------------------------

namespace host {

uint32_t setStrideAlignment(uint32_t pixels) {
    uint32_t previous = strideAlignment();
    g_strideAlignment.store(std::max<uint32_t>(pixels, 1));
    return previous;
}

uint32_t strideAlignment() {
    uint32_t current = g_strideAlignment.load();
    if (current == 0) {
        g_strideAlignment.compare_exchange_strong(current, alignmentFromEnvironment());
        current = g_strideAlignment.load();
    }
    return current;
}

EGLImageKHR createImage(GraphicBuffer* buffer) {
    const HostHandle* hh = buffer ? hostHandle(buffer) : nullptr;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    if (!hh || display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return EGL_NO_IMAGE_KHR;
    int pending = g_failImages.load();
    while (pending > 0 && !g_failImages.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) return EGL_NO_IMAGE_KHR;

    GlStateGuard guard;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, hh->width, hh->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE,
                                 EGL_NONE};
    EGLImageKHR image = extensions().createImage(
        display, context, EGL_GL_TEXTURE_2D_KHR,
        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)), attributes);
    if (image != EGL_NO_IMAGE_KHR) {
        fillBoundTexture(*hh);
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it != registry().end()) it->second.images.push_back(image);
    }
    glDeleteTextures(1, &texture);
    return image;
}

bool destroyImage(EGLImageKHR image) {
    if (image == EGL_NO_IMAGE_KHR) return false;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        for (auto& [fd, entry] : registry()) {
            auto& images = entry.images;
            images.erase(std::remove(images.begin(), images.end(), image), images.end());
        }
    }
    return extensions().destroyImage(eglGetCurrentDisplay(), image) == EGL_TRUE;
}

bool lookupBuffer(int fd, BufferInfo* info) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(fd);
    if (it == registry().end()) return false;
    if (info) {
        const HostHandle* hh = hostHandle(it->second.buffer);
        *info = BufferInfo{static_cast<uint32_t>(hh->width),
                           static_cast<uint32_t>(hh->height),
                           static_cast<uint32_t>(hh->stride),
                           hh->format,
                           reinterpret_cast<void*>(hh->address),
                           static_cast<uint32_t>(hh->size),
                           static_cast<uint32_t>(it->second.images.size())};
    }
    return true;
}

bool readBackImage(int fd) {
    HostHandle hh{};
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(fd);
        if (it == registry().end() || it->second.images.empty()) return false;
        hh = *hostHandle(it->second.buffer);
        image = it->second.images.back();
    }
    if (hh.format != HAL_PIXEL_FORMAT_RGBA_8888 || !haveContext()) return false;

    Timer timer;
    GlStateGuard guard;
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, hh.stride);
        glReadPixels(0, 0, hh.width, hh.height, GL_RGBA, GL_UNSIGNED_BYTE,
                     reinterpret_cast<void*>(hh.address));
        g_readBacks.fetch_add(1);
        g_readBackBytes.fetch_add(static_cast<uint64_t>(hh.width) * hh.height * 4);
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    return complete;
}

void failNextImages(int count) {
    g_failImages.store(count);
}

Stats stats() {
    return Stats{g_uploads.load(),   g_uploadedBytes.load(), g_readBacks.load(),
                 g_readBackBytes.load(), g_conversions.load(),  g_nanoseconds.load()};
}

void resetStats() {
    g_uploads = 0;
    g_uploadedBytes = 0;
    g_readBacks = 0;
    g_readBackBytes = 0;
    g_conversions = 0;
    g_nanoseconds = 0;
}

}  // namespace host
}  // namespace android
