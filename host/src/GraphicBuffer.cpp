// Host graphic buffers: memory from a memfd, mapped shared for the buffer's
// whole life, and GPU-side copies (EGL images over RGBA textures) kept in step
// with it. A process-wide registry maps each buffer's fd to the buffer so that
// the converter stand-in can find the memory and images behind an fd.
//
// Every image is made from a texture of the context current at the time (its
// "home"). The home is kept for the buffer's life instead of being deleted
// once the image exists: uploads and read-backs in that context go through it
// without a temporary texture, and a YCrCb buffer whose memory has not been
// written (through a write lock) since its home was last filled gets its next
// image from the same home without converting and uploading the frame again.
// GL names belong to a context, and contexts can go away and their handles be
// reused, so a home is only touched after its label, which carries a serial
// number no other object has, proves that the name in the current context is
// still the texture made here.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A texture an image of the buffer was made from, kept in its context.
struct Home {
    EGLDisplay display;
    EGLContext context;
    GLuint texture;
    uint64_t serial;      // in the texture's label
    uint64_t generation;  // the memory generation it was last filled from
    int images;           // live images made from it
};

struct Image {
    EGLImageKHR image;
    uint64_t home;  // serial of the home it was made from
};

struct Entry {
    GraphicBuffer* buffer;
    std::vector<Image> images;  // live images, oldest first
    std::vector<Home> homes;
    // Moves on at every unlock after a write lock; a home filled at the
    // current generation holds what the memory holds.
    uint64_t generation;
};

std::mutex g_registryLock;
std::map<int, Entry>& registry() {
    static std::map<int, Entry> entries;
    return entries;
}

// Homes of buffers that were destroyed while their context was not current,
// deleted the next time it is (or forgotten once the context is gone).
std::vector<Home>& orphans() {
    static std::vector<Home> homes;
    return homes;
}
std::atomic<bool> g_haveOrphans{false};

std::atomic<uint64_t> g_nextSerial{1};

const HostHandle* hostHandle(const GraphicBuffer* buffer) {
    return reinterpret_cast<const HostHandle*>(buffer->handle);
}

Home* findHome(Entry& entry, uint64_t serial) {
    for (Home& home : entry.homes) {
        if (home.serial == serial) return &home;
    }
    return nullptr;
}

void forgetHome(Entry& entry, uint64_t serial) {
    auto& homes = entry.homes;
    homes.erase(std::remove_if(homes.begin(), homes.end(),
                               [&](const Home& home) { return home.serial == serial; }),
                homes.end());
}

// ---- statistics and test hooks --------------------------------------------

std::atomic<uint64_t> g_uploads{0}, g_uploadedBytes{0}, g_readBacks{0}, g_readBackBytes{0},
    g_conversions{0}, g_nanoseconds{0}, g_skippedUploads{0}, g_uploadNanoseconds{0},
    g_readBackNanoseconds{0}, g_yuvConversions{0}, g_yuvConversionNanoseconds{0};
std::atomic<int> g_failImages{0};

// A pending run of failures for one buffer format (0: any).
struct PendingFailures {
    std::mutex lock;
    int32_t format = 0;
    int count = 0;

    void set(int32_t f, int n) {
        std::lock_guard<std::mutex> hold(lock);
        format = f;
        count = n > 0 ? n : 0;
    }
    // Takes one failure when one is pending for `f`.
    bool take(int32_t f) {
        std::lock_guard<std::mutex> hold(lock);
        if (count == 0 || (format != 0 && format != f)) return false;
        --count;
        return true;
    }
};
PendingFailures g_failAllocations, g_failLocks;
std::atomic<uint64_t> g_keptTextures{0};
thread_local int t_scopeDepth = 0;

int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds the scope's wall time to one counter.
class Timer {
public:
    explicit Timer(std::atomic<uint64_t>& counter) : m_counter(counter), m_start(now()) {}
    ~Timer() { m_counter.fetch_add(static_cast<uint64_t>(now() - m_start)); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    std::atomic<uint64_t>& m_counter;
    int64_t m_start;
};

// ---- GL helpers -----------------------------------------------------------

struct Extensions {
    PFNEGLCREATEIMAGEKHRPROC createImage;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC imageTargetTexture;
    PFNGLOBJECTLABELKHRPROC objectLabel;
    PFNGLGETOBJECTLABELKHRPROC getObjectLabel;
};

template <typename Function>
Function entryPoint(const char* name, const char* alternative) {
    auto found = eglGetProcAddress(name);
    if (!found && alternative) found = eglGetProcAddress(alternative);
    return reinterpret_cast<Function>(found);
}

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

// Without object labels a kept texture cannot be told from another object
// that took its name, so nothing is kept.
bool homesKept() {
    return extensions().objectLabel && extensions().getObjectLabel;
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

bool haveContext() {
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

void labelFor(uint64_t serial, char (&text)[40]) {
    std::snprintf(text, sizeof(text), "vizcrop-host %llu", static_cast<unsigned long long>(serial));
}

// True when the home's texture is current and is still the one made here.
bool usable(const Home& home) {
    if (!homesKept() || eglGetCurrentContext() != home.context ||
        eglGetCurrentDisplay() != home.display || !glIsTexture(home.texture)) {
        return false;
    }
    char expected[40], seen[40] = {};
    labelFor(home.serial, expected);
    GLsizei length = 0;
    extensions().getObjectLabel(GL_TEXTURE, home.texture, sizeof(seen), &length, seen);
    return std::strcmp(expected, seen) == 0;
}

// Deletes the home's texture when its context is current, or leaves it to be
// deleted when that context is current again.
void releaseHome(const Home& home) {
    if (usable(home)) {
        glDeleteTextures(1, &home.texture);
        g_keptTextures.fetch_sub(1);
        return;
    }
    std::lock_guard<std::mutex> lock(g_registryLock);
    orphans().push_back(home);
    g_haveOrphans.store(true);
}

// Deletes the orphaned homes of the current context and forgets those of
// contexts that no longer exist (their textures went with them).
void collectOrphans() {
    if (!g_haveOrphans.load()) return;
    const EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT) return;
    std::vector<Home> mine;
    std::vector<Home> others;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        for (const Home& home : orphans()) {
            (home.context == context ? mine : others).push_back(home);
        }
        orphans().clear();
    }
    for (const Home& home : mine) {
        if (usable(home)) glDeleteTextures(1, &home.texture);
        g_keptTextures.fetch_sub(1);
    }
    std::vector<Home> kept;
    for (const Home& home : others) {
        EGLint unused = 0;
        if (eglQueryContext(home.display, home.context, EGL_CONFIG_ID, &unused)) {
            kept.push_back(home);
        } else {
            g_keptTextures.fetch_sub(1);
        }
    }
    // The queries above may have failed on purpose; a successful one leaves
    // the caller no EGL error of ours.
    EGLint unused = 0;
    eglQueryContext(eglGetCurrentDisplay(), context, EGL_CONFIG_ID, &unused);
    std::lock_guard<std::mutex> lock(g_registryLock);
    orphans().insert(orphans().end(), kept.begin(), kept.end());
    g_haveOrphans.store(!orphans().empty());
}

// ---- uploads ----------------------------------------------------------------

// Writes the buffer's memory into the texture bound to GL_TEXTURE_2D.
void fillBoundTexture(const HostHandle& h) {
    Timer timer(g_uploadNanoseconds);
    const auto* memory = reinterpret_cast<const uint8_t*>(h.address);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (h.format == HAL_PIXEL_FORMAT_RGBA_8888) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, h.stride);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        memory);
    } else {
        // Converted in stripes on the stand-ins' threads, then uploaded at once
        // (uploading each stripe as it is done was measured no faster: the
        // upload alone is bound by memory bandwidth).
        thread_local std::vector<uint8_t> rgba;
        rgba.resize(static_cast<size_t>(h.width) * h.height * 4);
        const size_t stride = static_cast<size_t>(h.stride);
        const uint8_t* chroma = memory + stride * h.height;
        uint8_t* pixels = rgba.data();
        host::forEachStripe(h.height, 2, host::minStripeRows(h.width), [&](int first, int end) {
            libyuv::NV21ToABGR(memory + stride * first, h.stride, chroma + stride * (first / 2),
                               h.stride, pixels + static_cast<size_t>(first) * h.width * 4,
                               h.width * 4, h.width, end - first);
        });
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels);
        g_conversions.fetch_add(1);
    }
    g_uploads.fetch_add(1);
    g_uploadedBytes.fetch_add(static_cast<uint64_t>(h.size));
}

// Fills an image through a texture of the current context made for it.
void fillImage(const HostHandle& h, EGLImageKHR image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    fillBoundTexture(h);
    glDeleteTextures(1, &texture);
}

// A new texture of the buffer's size in the current context, bound to
// GL_TEXTURE_2D. It is labelled with `serial` when the context keeps labels;
// *labelled says whether it does (only a labelled texture can be kept).
GLuint makeHomeTexture(const HostHandle& h, uint64_t serial, bool* labelled) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, h.width, h.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    *labelled = false;
    const auto* names = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (homesKept() && names && std::strstr(names, "GL_KHR_debug")) {
        char label[40];
        labelFor(serial, label);
        extensions().objectLabel(GL_TEXTURE, texture, -1, label);
        const Home made{eglGetCurrentDisplay(), eglGetCurrentContext(), texture, serial, 0, 0};
        *labelled = usable(made);
    }
    return texture;
}

}  // namespace

// ---- GraphicBuffer --------------------------------------------------------

GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint32_t u) {
    host::StandInScope scope;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = f;
    usage = u;
    if (g_failAllocations.take(f)) return;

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
    registry()[fd] = Entry{this, {}, {}, 1};
}

GraphicBuffer::~GraphicBuffer() {
    host::StandInScope scope;
    const HostHandle* hh = hostHandle(this);
    if (!hh) return;
    std::vector<Home> homes;
    {
        // Images outlive the buffer as EGL objects; the buffer only forgets them.
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it != registry().end()) {
            homes.swap(it->second.homes);
            registry().erase(it);
        }
    }
    for (const Home& home : homes) releaseHome(home);
    munmap(reinterpret_cast<void*>(hh->address), static_cast<size_t>(hh->size));
    ::close(hh->fd);
    delete hh;
}

status_t GraphicBuffer::lock(uint32_t lockUsage, void** vaddr) {
    host::StandInScope scope;
    const HostHandle* hh = hostHandle(this);
    if (!hh || g_failLocks.take(format)) {
        if (vaddr) *vaddr = nullptr;
        return NO_MEMORY;
    }
    if (vaddr) *vaddr = reinterpret_cast<void*>(hh->address);
    m_lockUsage = lockUsage;
    m_locked = true;
    return OK;
}

status_t GraphicBuffer::unlock() {
    host::StandInScope scope;
    const HostHandle* hh = hostHandle(this);
    if (!hh || !m_locked) return INVALID_OPERATION;
    m_locked = false;
    if (!(m_lockUsage & GRALLOC_USAGE_SW_WRITE_MASK)) return OK;

    // The images to bring up to date, grouped by the home they share: one
    // fill reaches every image of a home. Usually there is one.
    constexpr size_t kInline = 8;
    struct Target {
        EGLImageKHR image;
        Home home;
    } inlineTargets[kInline];
    std::vector<Target> moreTargets;
    size_t count = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it == registry().end()) return OK;
        Entry& entry = it->second;
        generation = ++entry.generation;
        if (entry.images.empty() || !haveContext()) return OK;
        for (const Image& image : entry.images) {
            const Home* home = findHome(entry, image.home);
            Target target{image.image, home ? *home : Home{}};
            if (count < kInline) {
                inlineTargets[count] = target;
            } else {
                moreTargets.push_back(target);
            }
            ++count;
        }
    }
    auto target = [&](size_t i) -> Target& {
        return i < kInline ? inlineTargets[i] : moreTargets[i - kInline];
    };

    collectOrphans();
    GlStateGuard guard;
    uint64_t filled[kInline];
    size_t filledCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const Target& t = target(i);
        bool done = false;
        for (size_t j = 0; j < i && !done; ++j) {
            done = t.home.serial != 0 && target(j).home.serial == t.home.serial;
        }
        if (done) continue;
        if (t.home.serial != 0 && usable(t.home)) {
            glBindTexture(GL_TEXTURE_2D, t.home.texture);
            fillBoundTexture(*hh);
        } else {
            fillImage(*hh, t.image);
        }
        if (t.home.serial != 0 && filledCount < kInline) filled[filledCount++] = t.home.serial;
    }

    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(hh->fd);
    if (it != registry().end()) {
        for (size_t i = 0; i < filledCount; ++i) {
            if (Home* home = findHome(it->second, filled[i])) home->generation = generation;
        }
    }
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
    StandInScope scope;
    const HostHandle* hh = buffer ? hostHandle(buffer) : nullptr;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    if (!hh || display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return EGL_NO_IMAGE_KHR;
    int pending = g_failImages.load();
    while (pending > 0 && !g_failImages.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) return EGL_NO_IMAGE_KHR;

    // This context's homes of the buffer, and where the memory stands.
    constexpr size_t kMaxCandidates = 4;
    Home candidates[kMaxCandidates];
    size_t candidateCount = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it == registry().end()) return EGL_NO_IMAGE_KHR;
        generation = it->second.generation;
        for (const Home& home : it->second.homes) {
            if (home.context == context && home.display == display &&
                candidateCount < kMaxCandidates) {
                candidates[candidateCount++] = home;
            }
        }
    }
    collectOrphans();
    GlStateGuard guard;

    // A YCrCb home that holds the current memory serves as it is (the GPU
    // never writes back into such a buffer here); any home without live
    // images can be filled again in place; otherwise a new home is made.
    Home chosen{};
    bool fill = true;
    uint64_t gone[kMaxCandidates];
    size_t goneCount = 0;
    for (size_t i = 0; i < candidateCount; ++i) {
        const Home& home = candidates[i];
        if (!usable(home)) {
            gone[goneCount++] = home.serial;
            continue;
        }
        const bool current =
            hh->format == HAL_PIXEL_FORMAT_YCrCb_420_SP && home.generation == generation;
        if (current) {
            chosen = home;
            fill = false;
            break;
        }
        if (home.images == 0 && chosen.serial == 0) chosen = home;
    }
    const bool fresh = chosen.serial == 0;
    bool keep = true;
    if (fresh) {
        chosen = Home{display, context, 0, g_nextSerial.fetch_add(1), 0, 0};
        chosen.texture = makeHomeTexture(*hh, chosen.serial, &keep);
    } else {
        glBindTexture(GL_TEXTURE_2D, chosen.texture);
    }

    const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE,
                                 EGL_NONE};
    EGLImageKHR image = extensions().createImage(
        display, context, EGL_GL_TEXTURE_2D_KHR,
        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(chosen.texture)), attributes);
    if (image == EGL_NO_IMAGE_KHR) {
        if (fresh) glDeleteTextures(1, &chosen.texture);
        return image;
    }
    if (fill) {
        fillBoundTexture(*hh);
    } else {
        g_skippedUploads.fetch_add(1);
    }

    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it == registry().end()) {
            keep = false;
        } else {
            Entry& entry = it->second;
            g_keptTextures.fetch_sub(goneCount);
            for (size_t i = 0; i < goneCount; ++i) forgetHome(entry, gone[i]);
            if (keep) {
                Home* home = findHome(entry, chosen.serial);
                if (!home) {
                    entry.homes.push_back(chosen);
                    home = &entry.homes.back();
                    g_keptTextures.fetch_add(1);
                }
                ++home->images;
                if (fill) home->generation = generation;
                entry.images.push_back(Image{image, chosen.serial});
            } else {
                entry.images.push_back(Image{image, 0});
            }
        }
    }
    // Without a home to keep, the image holds the storage alone.
    if (!keep && fresh) glDeleteTextures(1, &chosen.texture);
    return image;
}

bool destroyImage(EGLImageKHR image) {
    StandInScope scope;
    if (image == EGL_NO_IMAGE_KHR) return false;
    // A home whose last image goes stays as the buffer's GPU copy for the
    // next image, unless the buffer already has a spare home in that context.
    std::vector<Home> surplus;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        for (auto& [fd, entry] : registry()) {
            auto& images = entry.images;
            for (auto at = images.begin(); at != images.end();) {
                if (at->image != image) {
                    ++at;
                    continue;
                }
                Home* home = findHome(entry, at->home);
                at = images.erase(at);
                if (!home || --home->images > 0) continue;
                for (auto other = entry.homes.begin(); other != entry.homes.end(); ++other) {
                    if (other->serial != home->serial && other->images == 0 &&
                        other->context == home->context) {
                        surplus.push_back(*home);
                        forgetHome(entry, home->serial);
                        break;
                    }
                }
            }
        }
    }
    for (const Home& home : surplus) releaseHome(home);
    return extensions().destroyImage(eglGetCurrentDisplay(), image) == EGL_TRUE;
}

bool lookupBuffer(int fd, BufferInfo* info) {
    StandInScope scope;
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
    StandInScope scope;
    HostHandle hh{};
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    Home home{};
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(fd);
        if (it == registry().end() || it->second.images.empty()) return false;
        hh = *hostHandle(it->second.buffer);
        image = it->second.images.back().image;
        if (const Home* found = findHome(it->second, it->second.images.back().home)) home = *found;
    }
    if (hh.format != HAL_PIXEL_FORMAT_RGBA_8888 || !haveContext()) return false;

    Timer timer(g_readBackNanoseconds);
    collectOrphans();
    GlStateGuard guard;
    GLuint texture = 0, framebuffer = 0;
    const bool temporary = home.serial == 0 || !usable(home);
    if (temporary) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    } else {
        texture = home.texture;
    }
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
    if (temporary) glDeleteTextures(1, &texture);
    return complete;
}

void failNextImages(int count) {
    g_failImages.store(count);
}

void failNextAllocations(int32_t format, int count) {
    g_failAllocations.set(format, count);
}

void failNextLocks(int32_t format, int count) {
    g_failLocks.set(format, count);
}

Stats stats() {
    return Stats{g_uploads.load(),
                 g_uploadedBytes.load(),
                 g_readBacks.load(),
                 g_readBackBytes.load(),
                 g_conversions.load(),
                 g_nanoseconds.load(),
                 g_skippedUploads.load(),
                 g_uploadNanoseconds.load(),
                 g_readBackNanoseconds.load(),
                 g_yuvConversions.load(),
                 g_yuvConversionNanoseconds.load(),
                 g_keptTextures.load()};
}

void resetStats() {
    for (std::atomic<uint64_t>* counter :
         {&g_uploads, &g_uploadedBytes, &g_readBacks, &g_readBackBytes, &g_conversions,
          &g_nanoseconds, &g_skippedUploads, &g_uploadNanoseconds, &g_readBackNanoseconds,
          &g_yuvConversions, &g_yuvConversionNanoseconds}) {
        counter->store(0);
    }
}

StandInScope::StandInScope() : m_start(t_scopeDepth++ == 0 ? now() : -1) {}

StandInScope::~StandInScope() {
    --t_scopeDepth;
    if (m_start >= 0) g_nanoseconds.fetch_add(static_cast<uint64_t>(now() - m_start));
}

void recordYuvConversion(uint64_t nanoseconds) {
    g_yuvConversions.fetch_add(1);
    g_yuvConversionNanoseconds.fetch_add(nanoseconds);
}

}  // namespace host
}  // namespace android
