// Driver memory and textures over it (see vizcrop_host/MemoryObject.h).
#include <vizcrop_host/MemoryObject.h>
#include <vizcrop_host/Settings.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace android {
namespace host {
namespace {

// The first 16 bytes of SHA-1("llvmpipe"): the identity llvmpipe writes into
// its memory fds and checks on import.
constexpr uint8_t kLlvmpipeUuid[16] = {0x6c, 0xb9, 0xee, 0x07, 0x4a, 0x0b, 0xad, 0x7b,
                                       0x01, 0x2e, 0x1b, 0xe9, 0x69, 0x7e, 0x53, 0x0f};

// Copied to byte 0 of each mapping by allocateDriverMemory(), for the driver to read on import, so
// the order and width of the fields are a format shared with it.
struct Header {
    size_t size;    // the whole mapping
    size_t offset;  // where the texels start
    uint8_t uuid[16];
};
// Header grows from the start of the first page and the offset word ends where the texels start;
// were they to overlap, one would overwrite the other.
static_assert(sizeof(Header) + sizeof(size_t) <= kDriverMemoryHeaderBytes,
              "the header and the offset word fit in the first page");

struct Entries {
    PFNGLCREATEMEMORYOBJECTSEXTPROC create;
    PFNGLDELETEMEMORYOBJECTSEXTPROC destroy;
    PFNGLIMPORTMEMORYFDEXTPROC import;
    PFNGLTEXSTORAGEMEM2DEXTPROC storage;
};

// Looked up once, on the first call. An entry may be null, and a non-null one does not prove
// support, so memoryObjectsOffered() checks both the pointers and the extension names.
const Entries& entries() {
    static const Entries found = {
        reinterpret_cast<PFNGLCREATEMEMORYOBJECTSEXTPROC>(
            eglGetProcAddress("glCreateMemoryObjectsEXT")),
        reinterpret_cast<PFNGLDELETEMEMORYOBJECTSEXTPROC>(
            eglGetProcAddress("glDeleteMemoryObjectsEXT")),
        reinterpret_cast<PFNGLIMPORTMEMORYFDEXTPROC>(eglGetProcAddress("glImportMemoryFdEXT")),
        reinterpret_cast<PFNGLTEXSTORAGEMEM2DEXTPROC>(eglGetProcAddress("glTexStorageMem2DEXT")),
    };
    return found;
}

// Only the exact text "0" turns zero-copy off; an unset or empty variable, or any other text such
// as "false", leaves it on.
bool allowedFromEnvironment() {
    const char* value = settingText("VIZCROP_HOST_ZERO_COPY");
    return !(value && std::strcmp(value, "0") == 0);
}

// Holds -1 until zeroCopyAllowed() first needs it, then 0 or 1.
std::atomic<int> g_allowed{-1};
std::atomic<uint64_t> g_refusals{0};  // -1: not read from the environment yet

// Framebuffer, texture and the settings a scissored clear changes, put back
// on exit.
class ProbeState {
public:
    // Saves what probeRowPitch() is about to change, including the texture binding that
    // textureOverMemory() leaves altered.
    ProbeState() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
        m_scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_SCISSOR_BOX, m_box);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
        glGetBooleanv(GL_COLOR_WRITEMASK, m_mask);
    }
    ~ProbeState() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_framebuffer));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_texture));
        if (m_scissor) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glScissor(m_box[0], m_box[1], m_box[2], m_box[3]);
        glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
        glColorMask(m_mask[0], m_mask[1], m_mask[2], m_mask[3]);
    }
    ProbeState(const ProbeState&) = delete;
    ProbeState& operator=(const ProbeState&) = delete;

private:
    GLint m_framebuffer = 0, m_texture = 0;
    GLboolean m_scissor = GL_FALSE;
    GLint m_box[4] = {};
    GLfloat m_clear[4] = {};
    GLboolean m_mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

// True when a framebuffer over the texture bound to GL_TEXTURE_2D is
// complete; leaves that framebuffer bound in *framebuffer (0 when it is not).
bool attachable(GLuint texture, GLuint* framebuffer) {
    // Both outcomes change the framebuffer binding, to the new framebuffer or to 0, so callers
    // save the old binding first and restore it afterwards.
    glGenFramebuffers(1, framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, framebuffer);
    *framebuffer = 0;
    return false;
}

// Only after a refusal: a driver that refuses the memory may leave an error
// of its own, which is not the caller's to see. (Calls that succeed raise
// none, so the caller's own pending error is left alone then.)
void clearGlErrors() {
    // Several error flags can be pending at once and each call clears one, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Matches whole space-separated names. A bare strstr for "GL_EXT_memory_object" would also be
// satisfied by "GL_EXT_memory_object_fd".
bool hasExtension(const char* names, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = names; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == names || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

// Clears row 1 of a probe texture over fresh memory and finds it there.
size_t probeRowPitch(int width) {
    // Room for rows padded to a multiple of 64 pixels at 4 bytes each: width 100 gives 128 * 4 =
    // 512 bytes. Four rows, doubled for slack, make 4096 bytes.
    const size_t widest = (static_cast<size_t>(width) + 63) / 64 * 64 * 4;
    constexpr int kRows = 4;
    DriverMemory memory;
    if (!allocateDriverMemory(widest * kRows * 2, &memory)) return 0;
    size_t pitch = 0;
    {
        // Declared before the texture and framebuffer are made, so its destructor runs after they
        // are deleted and puts the caller's bindings back last.
        ProbeState state;
        GLuint object = 0, framebuffer = 0;
        const GLuint texture = textureOverMemory(memory, width, kRows, &object);
        if (texture && attachable(texture, &framebuffer)) {
            // glClear obeys the colour mask and the scissor box, so the mask is opened fully and
            // the box limited to row 1; any other row turning white would spoil the search below.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 1, width, 1);
            glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // The texels are read directly from the mapping next, so the clear must have finished
            // by then.
            glFinish();
            // A new memfd reads as zeros, so the first 0xFF is the first byte of row 1 and its
            // distance from the texels' start is the pitch. For width 100, a hit at byte 512 gives
            // 512, which passes the check against the 400 bytes of row 0.
            const uint8_t* first = static_cast<const uint8_t*>(
                std::memchr(memory.data, 0xFF, memory.bytes));
            // Row 1 must start at or after the end of row 0 and be whole.
            const size_t at = first ? static_cast<size_t>(first - memory.data) : 0;
            if (first && at >= static_cast<size_t>(width) * 4 &&
                at + static_cast<size_t>(width) * 4 <= memory.bytes &&
                first[static_cast<size_t>(width) * 4 - 1] == 0xFF) {
                pitch = at;
            }
            glDeleteFramebuffers(1, &framebuffer);
        }
        // Has to come before freeDriverMemory() below, while the memory under the texture is still
        // held here.
        if (texture) deleteTextureOverMemory(texture, object);
        if (!pitch) clearGlErrors();
    }
    freeDriverMemory(&memory);
    return pitch;
}

}  // namespace

// On success *memory owns the fd and the mapping until freeDriverMemory(); on failure nothing is
// left open. A size of zero, or one that would overflow once the header is added, is refused.
bool allocateDriverMemory(size_t bytes, DriverMemory* memory) {
    *memory = DriverMemory{};
    if (bytes == 0 || bytes > SIZE_MAX - kDriverMemoryHeaderBytes) return false;
    const size_t mapped = kDriverMemoryHeaderBytes + bytes;
    const int fd = memfd_create("vizcrop-driver-memory", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* mapping = MAP_FAILED;
    // The new file is empty, so it is sized before mapping; touching pages past its end would
    // raise SIGBUS. MAP_SHARED lets whoever maps the same fd see the same texels.
    if (ftruncate(fd, static_cast<off_t>(mapped)) == 0) {
        mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // Reached when either ftruncate or mmap failed, since mapping starts as MAP_FAILED.
    if (mapping == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    auto* base = static_cast<uint8_t*>(mapping);
    Header header{mapped, kDriverMemoryHeaderBytes, {}};
    std::memcpy(header.uuid, kLlvmpipeUuid, sizeof(header.uuid));
    std::memcpy(base, &header, sizeof(header));
    // The driver finds the start of the mapping from the texels through this
    // word when it lets go of the memory.
    const size_t offset = kDriverMemoryHeaderBytes;
    std::memcpy(base + kDriverMemoryHeaderBytes - sizeof(size_t), &offset, sizeof(offset));
    *memory = DriverMemory{fd, mapping, mapped, base + kDriverMemoryHeaderBytes, bytes};
    return true;
}

// Releases only this side's mapping and fd. textureOverMemory() gives the driver a duplicate, so
// closing this one does not close the driver's.
void freeDriverMemory(DriverMemory* memory) {
    if (memory->mapping) munmap(memory->mapping, memory->mappedBytes);
    if (memory->fd >= 0) ::close(memory->fd);
    *memory = DriverMemory{};
}

bool zeroCopyAllowed() {
    int allowed = g_allowed.load();
    if (allowed < 0) {
        // Replaces only -1, so a value stored meanwhile by setZeroCopyAllowed() wins over the
        // environment; the reload picks up whichever was kept.
        g_allowed.compare_exchange_strong(allowed, allowedFromEnvironment() ? 1 : 0);
        allowed = g_allowed.load();
    }
    return allowed == 1;
}

bool setZeroCopyAllowed(bool allowed) {
    // Going through zeroCopyAllowed() settles the -1 state first, so the returned value is a real
    // setting that the caller can put back later.
    const bool previous = zeroCopyAllowed();
    g_allowed.store(allowed ? 1 : 0);
    return previous;
}

// Needs a current context, because the extension string belongs to one; without it the answer is
// false.
bool memoryObjectsOffered() {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return false;
    const Entries& e = entries();
    if (!e.create || !e.destroy || !e.import || !e.storage) return false;
    const auto* names = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return names && hasExtension(names, "GL_EXT_memory_object") &&
           hasExtension(names, "GL_EXT_memory_object_fd");
}

// Returns 0 when the pitch cannot be measured. A failed probe is remembered for its width too,
// while a call made without a suitable context is not, so a later call can still measure.
size_t memoryRowPitch(int width) {
    if (width <= 0 || width > (1 << 16) || !memoryObjectsOffered()) return 0;
    static std::mutex lock;
    static std::map<int, size_t> measured;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = measured.find(width);
        if (it != measured.end()) return it->second;
    }
    // Probed without the lock, so GL work does not hold up other threads. Two threads may probe
    // the same width at once; each then stores its own result.
    const size_t pitch = probeRowPitch(width);
    std::lock_guard<std::mutex> guard(lock);
    measured[width] = pitch;
    return pitch;
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
int memoryRows(int height) {
    return (height + 3) / 4 * 4;
}

// Returns 0 with *memoryObject 0 on failure; otherwise the caller owns both names and frees them
// with deleteTextureOverMemory(). The framebuffer binding is restored but the texture binding is
// not: the new texture stays bound, or 0 after a refusal.
GLuint textureOverMemory(const DriverMemory& memory, int width, int height,
                         GLuint* memoryObject) {
    *memoryObject = 0;
    if (!memory.data || width <= 0 || height <= 0 || !memoryObjectsOffered()) return 0;
    const Entries& e = entries();
    // A duplicate is handed over because the import consumes it; memory.fd stays with its
    // DriverMemory.
    const int fd = dup(memory.fd);
    if (fd < 0) return 0;
    GLuint object = 0;
    // The import is given the size of the whole mapping, header included, while the storage offset
    // of 0 below counts from the texels.
    e.create(1, &object);
    // The import takes the fd whether it succeeds or not.
    e.import(object, memory.mappedBytes, GL_HANDLE_TYPE_OPAQUE_FD_EXT, fd);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    e.storage(GL_TEXTURE_2D, 1, GL_RGBA8_OES, width, height, object, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A refused import shows only here: the texture has no storage.
    GLint immutable = GL_FALSE;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    bool ok = immutable == GL_TRUE;
    if (ok) {
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        GLuint framebuffer = 0;
        // Storage alone is not enough: the texture must also be usable as a render target, or it
        // counts as refused.
        ok = attachable(texture, &framebuffer);
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    }
    if (!ok) {
        g_refusals.fetch_add(1);
        glDeleteTextures(1, &texture);
        e.destroy(1, &object);
        clearGlErrors();
        return 0;
    }
    *memoryObject = object;
    return texture;
}

// The texture goes first, because deleting the memory object can unmap texels that a texture still
// uses. Zero names are skipped.
void deleteTextureOverMemory(GLuint texture, GLuint memoryObject) {
    if (texture) glDeleteTextures(1, &texture);
    if (memoryObject && entries().destroy) entries().destroy(1, &memoryObject);
}

// Counts textures that got no storage or could not be rendered to; textureOverMemory()'s earlier
// returns, such as a failed dup, are not included.
uint64_t memoryRefusals() {
    return g_refusals.load();
}

}  // namespace host
}  // namespace android
