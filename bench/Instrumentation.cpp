/*
 * Attributes GL/EGL time and heap allocations to the library that made the call, using the return
 * address of each intercepted function. locateLibraries fills a table of code ranges, ownerOf
 * searches it, and the interposed entry points add to global atomic counters according to the
 * owner found. GL calls from the engine are timed whenever they happen, while allocations count
 * only as long as g_counting is set. The counters are never reset, so a reader takes one snapshot
 * before the work and one after and subtracts. Until locateLibraries has run, every caller
 * resolves to kOther and no GL time is recorded.
 */
#include "Instrumentation.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#define BENCH_EXPORT __attribute__((visibility("default")))

namespace bench {
namespace {

// ---- who is calling --------------------------------------------------------

enum Owner { kOther, kEngine, kStandIn, kMesa, kLibyuv, kThisProgram };

// Half-open: begin belongs to the range, end does not, so adjacent segments cannot both claim an
// address.
struct Range {
    uintptr_t begin, end;
    Owner owner;
};
// A fixed array, because the table is searched from inside malloc, where a container that
// allocates would re-enter it.
constexpr int kMaxRanges = 32;
Range g_ranges[kMaxRanges];
std::atomic<int> g_rangeCount{0};

bool endsWith(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// Callback for dl_iterate_phdr, run once per loaded object; a non-zero return ends the walk. The
// owner tests run in sequence and a later match overrides an earlier one. Objects that stay kOther
// take no slot, since ownerOf gives that answer for unknown addresses anyway.
int addRanges(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    Owner owner = kOther;
    if (endsWith(name, "/libVizcrop.so")) owner = kEngine;
    if (endsWith(name, "/libvizcrop_host.so") || endsWith(name, "/libc2dcolorconvertgpu.so")) {
        owner = kStandIn;
    }
    // Matched anywhere in the path rather than at its end, so versioned names count too:
    // "libEGL.so.1" contains "libEGL.so".
    for (const char* mesa : {"swrast_dri.so", "libgallium", "libEGL_mesa.so", "libglapi.so",
                             "libLLVM", "libEGL.so", "libGLESv2.so", "libGLdispatch.so"}) {
        if (std::strstr(name, mesa)) owner = kMesa;
    }
    if (std::strstr(name, "/libyuv.so")) owner = kLibyuv;
    // The dynamic linker reports the main executable with an empty name.
    if (*name == '\0') owner = kThisProgram;
    if (owner == kOther) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Return addresses point into code, so only loaded segments with the execute flag matter.
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        const int slot = g_rangeCount.load();
        // With the table full the walk stops, and libraries not yet visited are treated as kOther.
        if (slot >= kMaxRanges) return 1;
        // p_vaddr is relative to the load address. An object loaded at 0x7f0000000000 with p_vaddr
        // 0x1000 and p_memsz 0x2000 covers 0x7f0000001000 up to, but not including,
        // 0x7f0000003000.
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        g_ranges[slot] = Range{begin, begin + segment.p_memsz, owner};
        // Raised only after the slot is filled, so the count never covers an unwritten entry.
        g_rangeCount.store(slot + 1);
    }
    return 0;
}

// A linear search without locks or allocation, which lets malloc and the GL wrappers call it. It
// returns the first range that holds the address.
Owner ownerOf(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    const int count = g_rangeCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (at >= g_ranges[i].begin && at < g_ranges[i].end) return g_ranges[i].owner;
    }
    return kOther;
}

// ---- GL time ----------------------------------------------------------------

std::atomic<uint64_t> g_glNanoseconds{0}, g_glCalls{0};

// Times one forwarded call from construction to destruction. The owner is settled once, in the
// constructor, so callers other than the engine pay for the range search but not for reading the
// clock. If a driver function calls back into another wrapper, that inner caller lies in a Mesa
// range and its time is not added twice.
class GlScope {
public:
    // The caller is passed in because the return address has to be read in the entry point itself;
    // read here, it could point into the wrapper.
    explicit GlScope(const void* caller) : m_counted(ownerOf(caller) == kEngine) {
        if (m_counted) m_start = std::chrono::steady_clock::now();
    }
    ~GlScope() {
        if (!m_counted) return;
        const auto spent = std::chrono::steady_clock::now() - m_start;
        g_glNanoseconds.fetch_add(
            static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
            std::memory_order_relaxed);
        g_glCalls.fetch_add(1, std::memory_order_relaxed);
    }
    GlScope(const GlScope&) = delete;
    GlScope& operator=(const GlScope&) = delete;

private:
    bool m_counted;
    std::chrono::steady_clock::time_point m_start;
};

// RTLD_NEXT continues the symbol search after the object holding this code; a default lookup would
// find the wrapper again and recurse without end. Without a real function there is nothing
// sensible to return, so a failed lookup ends the program.
template <typename Function>
Function next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "vizcrop_bench: no %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

// ---- allocations ------------------------------------------------------------

std::atomic<bool> g_counting{false};
// g_mallocCalls includes the Mesa and libyuv counts, so those must not be added to it. The three
// operator new counters, in contrast, exclude one another.
std::atomic<uint64_t> g_engineNew{0}, g_standInNew{0}, g_otherNew{0}, g_mallocCalls{0},
    g_mesaMallocCalls{0}, g_libyuvMallocCalls{0};

}  // namespace

// A running total since program start. The two loads are separate, so the pair is consistent only
// while the engine makes no GL call.
GlTime engineGlTime() {
    return GlTime{g_glNanoseconds.load(), g_glCalls.load()};
}

Allocations allocations() {
    return Allocations{g_engineNew.load(),   g_standInNew.load(),      g_otherNew.load(),
                       g_mallocCalls.load(), g_mesaMallocCalls.load(), g_libyuvMallocCalls.load()};
}

// With the hooks compiled out the counters stay at zero; this lets a report leave them out instead
// of printing zeros as results.
bool allocationsCounted() {
#ifdef VIZCROP_BENCH_NO_ALLOCATION_HOOKS
    return false;
#else
    return true;
#endif
}

// The flag is process-wide, so allocations on other threads count as well. It is a plain on/off
// switch and not a depth: the end of an inner window would also stop counting for the outer one.
CountingWindow::CountingWindow() {
    g_counting.store(true);
}

CountingWindow::~CountingWindow() {
    g_counting.store(false);
}

size_t residentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0;
    // statm gives sizes in pages, total first and resident second. 2560 resident pages of 4096
    // bytes yield 10485760. Any failure to open or parse it yields 0.
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Each directory under /proc/self/task is one thread of this process, and its comm file holds the
// thread's name.
int llvmpipeThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    int count = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // The longest path needs 16 + 255 + 5 characters and a terminator, 277 bytes. Linux limits
        // a thread name to 15 characters, so name also holds the newline.
        char path[320], name[32] = {};
        std::snprintf(path, sizeof(path), "/proc/self/task/%s/comm", entry->d_name);
        FILE* comm = std::fopen(path, "r");
        // A thread may end between readdir and fopen; it is then simply not counted.
        if (!comm) continue;
        if (std::fgets(name, sizeof(name), comm) && std::strncmp(name, "llvmpipe-", 9) == 0)
            ++count;
        std::fclose(comm);
    }
    closedir(tasks);
    return count;
}

// Starts from an empty table, so a repeated call does not enter a library twice. While it refills,
// callers can resolve to kOther, and engine GL calls made then would go untimed.
void locateLibraries() {
    g_rangeCount.store(0);
    dl_iterate_phdr(addRanges, nullptr);
}

}  // namespace bench

// ---- the interposed GL and EGL entry points ---------------------------------

#define FORWARD(ret, name, params, args)                            \
    extern "C" BENCH_EXPORT ret name params {                       \
        static const auto real = bench::next<ret(*) params>(#name); \
        bench::GlScope scope(__builtin_return_address(0));          \
        return real args;                                           \
    }

// Each wrapper looks up the real function on its first call, before the scope opens, so the dlsym
// search stays out of the measured time. The scope closes after the real call has returned, and
// "return real args" serves void functions as well. A signature that differs from the GL or EGL
// header's declaration fails to compile.
FORWARD(void, glActiveTexture, (GLenum a), (a))
FORWARD(void, glAttachShader, (GLuint a, GLuint b), (a, b))
FORWARD(void, glBindAttribLocation, (GLuint a, GLuint b, const GLchar* c), (a, b, c))
FORWARD(void, glBindFramebuffer, (GLenum a, GLuint b), (a, b))
FORWARD(void, glBindTexture, (GLenum a, GLuint b), (a, b))
FORWARD(void, glBlendFunc, (GLenum a, GLenum b), (a, b))
FORWARD(GLenum, glCheckFramebufferStatus, (GLenum a), (a))
FORWARD(void, glClear, (GLbitfield a), (a))
FORWARD(void, glClearColor, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d))
FORWARD(void, glCompileShader, (GLuint a), (a))
FORWARD(GLuint, glCreateProgram, (void), ())
FORWARD(GLuint, glCreateShader, (GLenum a), (a))
FORWARD(void, glDeleteFramebuffers, (GLsizei a, const GLuint* b), (a, b))
FORWARD(void, glDeleteProgram, (GLuint a), (a))
FORWARD(void, glDeleteShader, (GLuint a), (a))
FORWARD(void, glDeleteTextures, (GLsizei a, const GLuint* b), (a, b))
FORWARD(void, glDisableVertexAttribArray, (GLuint a), (a))
FORWARD(void, glDrawArrays, (GLenum a, GLint b, GLsizei c), (a, b, c))
FORWARD(void, glEnable, (GLenum a), (a))
FORWARD(void, glEnableVertexAttribArray, (GLuint a), (a))
FORWARD(void, glFinish, (void), ())
FORWARD(void, glFramebufferTexture2D, (GLenum a, GLenum b, GLenum c, GLuint d, GLint e),
        (a, b, c, d, e))
FORWARD(void, glGenFramebuffers, (GLsizei a, GLuint* b), (a, b))
FORWARD(void, glGenTextures, (GLsizei a, GLuint* b), (a, b))
FORWARD(GLenum, glGetError, (void), ())
FORWARD(void, glGetIntegerv, (GLenum a, GLint* b), (a, b))
FORWARD(void, glGetProgramInfoLog, (GLuint a, GLsizei b, GLsizei* c, GLchar* d), (a, b, c, d))
FORWARD(void, glGetProgramiv, (GLuint a, GLenum b, GLint* c), (a, b, c))
FORWARD(void, glGetShaderInfoLog, (GLuint a, GLsizei b, GLsizei* c, GLchar* d), (a, b, c, d))
FORWARD(void, glGetShaderiv, (GLuint a, GLenum b, GLint* c), (a, b, c))
FORWARD(GLint, glGetUniformLocation, (GLuint a, const GLchar* b), (a, b))
FORWARD(GLboolean, glIsFramebuffer, (GLuint a), (a))
FORWARD(GLboolean, glIsProgram, (GLuint a), (a))
FORWARD(GLboolean, glIsTexture, (GLuint a), (a))
FORWARD(void, glLinkProgram, (GLuint a), (a))
FORWARD(void, glShaderSource, (GLuint a, GLsizei b, const GLchar* const* c, const GLint* d),
        (a, b, c, d))
FORWARD(void, glTexImage2D,
        (GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h,
         const void* i),
        (a, b, c, d, e, f, g, h, i))
FORWARD(void, glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c))
FORWARD(void, glUniform1i, (GLint a, GLint b), (a, b))
FORWARD(void, glUseProgram, (GLuint a), (a))
FORWARD(void, glVertexAttribPointer,
        (GLuint a, GLint b, GLenum c, GLboolean d, GLsizei e, const void* f), (a, b, c, d, e, f))
FORWARD(void, glViewport, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))

FORWARD(EGLBoolean, eglChooseConfig,
        (EGLDisplay a, const EGLint* b, EGLConfig* c, EGLint d, EGLint* e), (a, b, c, d, e))
FORWARD(EGLContext, eglCreateContext, (EGLDisplay a, EGLConfig b, EGLContext c, const EGLint* d),
        (a, b, c, d))
FORWARD(EGLSurface, eglCreatePbufferSurface, (EGLDisplay a, EGLConfig b, const EGLint* c),
        (a, b, c))
FORWARD(EGLBoolean, eglDestroyContext, (EGLDisplay a, EGLContext b), (a, b))
FORWARD(EGLBoolean, eglDestroySurface, (EGLDisplay a, EGLSurface b), (a, b))
FORWARD(EGLContext, eglGetCurrentContext, (void), ())
FORWARD(EGLDisplay, eglGetCurrentDisplay, (void), ())
FORWARD(EGLSurface, eglGetCurrentSurface, (EGLint a), (a))
FORWARD(EGLDisplay, eglGetDisplay, (EGLNativeDisplayType a), (a))
FORWARD(EGLint, eglGetError, (void), ())
FORWARD(EGLDisplay, eglGetPlatformDisplay, (EGLenum a, void* b, const EGLAttrib* c), (a, b, c))
FORWARD(EGLBoolean, eglInitialize, (EGLDisplay a, EGLint* b, EGLint* c), (a, b, c))
FORWARD(EGLBoolean, eglMakeCurrent, (EGLDisplay a, EGLSurface b, EGLSurface c, EGLContext d),
        (a, b, c, d))
FORWARD(EGLBoolean, eglReleaseThread, (void), ())
FORWARD(EGLBoolean, eglTerminate, (EGLDisplay a), (a))

namespace {

// The engine reaches glEGLImageTargetTexture2DOES through a pointer it asks
// eglGetProcAddress for; it gets this one, which is timed like the rest.
PFNGLEGLIMAGETARGETTEXTURE2DOESPROC g_realImageTarget = nullptr;

// The engine calls this directly through the pointer it was given, so the return address is still
// the engine's own call site. g_realImageTarget is set before that pointer is handed out.
void timedImageTarget(GLenum target, GLeglImageOES image) {
    bench::GlScope scope(__builtin_return_address(0));
    g_realImageTarget(target, image);
}

}  // namespace

// Written out instead of using FORWARD because the result may have to be swapped. Only the engine
// receives the timed function; other callers get the real pointer. The lookup itself is not timed.
extern "C" BENCH_EXPORT __eglMustCastToProperFunctionPointerType
eglGetProcAddress(const char* name) {
    static const auto real =
        bench::next<__eglMustCastToProperFunctionPointerType (*)(const char*)>("eglGetProcAddress");
    const bool engine = bench::ownerOf(__builtin_return_address(0)) == bench::kEngine;
    __eglMustCastToProperFunctionPointerType found = real(name);
    // A null result is passed on unchanged, so the engine can still tell that the extension is
    // missing.
    if (engine && found && name && std::strcmp(name, "glEGLImageTargetTexture2DOES") == 0) {
        g_realImageTarget = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(found);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&timedImageTarget);
    }
    return found;
}

// ---- the replaced allocator --------------------------------------------------

#ifndef VIZCROP_BENCH_NO_ALLOCATION_HOOKS

extern "C" {
// glibc's own names for its allocator. They reach it without dlsym, which may itself allocate and
// so re-enter the replacements.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Runs inside every malloc, calloc and realloc, so it must not allocate. Callers other than Mesa
// and libyuv show up in the total alone.
inline void countMalloc(const void* caller) {
    if (!bench::g_counting.load(std::memory_order_relaxed)) return;
    bench::g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    switch (bench::ownerOf(caller)) {
        case bench::kMesa:
            bench::g_mesaMallocCalls.fetch_add(1, std::memory_order_relaxed);
            break;
        case bench::kLibyuv:
            bench::g_libyuvMallocCalls.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

// Adds to exactly one counter per call; Mesa, libyuv and this program all fall under g_otherNew.
inline void countNew(const void* caller) {
    if (!bench::g_counting.load(std::memory_order_relaxed)) return;
    switch (bench::ownerOf(caller)) {
        case bench::kEngine:
            bench::g_engineNew.fetch_add(1, std::memory_order_relaxed);
            break;
        case bench::kStandIn:
            bench::g_standInNew.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            bench::g_otherNew.fetch_add(1, std::memory_order_relaxed);
            break;
    }
}

// operator new must return a non-null pointer even for size 0, hence the one byte. std::malloc
// here is the replacement below, so an operator new also counts in g_mallocCalls.
void* allocate(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

extern "C" BENCH_EXPORT void* malloc(size_t size) {
    countMalloc(__builtin_return_address(0));
    return __libc_malloc(size);
}
extern "C" BENCH_EXPORT void* calloc(size_t count, size_t size) {
    countMalloc(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
// Counts as one call even if the block shrinks or stays in place: the counters measure calls, not
// live memory.
extern "C" BENCH_EXPORT void* realloc(void* pointer, size_t size) {
    countMalloc(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}
extern "C" BENCH_EXPORT void free(void* pointer) {
    __libc_free(pointer);
}

// The return address must be read here, before allocate adds a frame. Standard library templates
// compiled into the engine count as the engine's, while code inside the shared C++ library counts
// as other.
BENCH_EXPORT void* operator new(size_t size) {
    countNew(__builtin_return_address(0));
    return allocate(size);
}
BENCH_EXPORT void* operator new[](size_t size) {
    countNew(__builtin_return_address(0));
    return allocate(size);
}
// The nothrow forms hand back malloc's null instead of throwing.
BENCH_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept {
    countNew(__builtin_return_address(0));
    return std::malloc(size ? size : 1);
}
BENCH_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    countNew(__builtin_return_address(0));
    return std::malloc(size ? size : 1);
}
BENCH_EXPORT void operator delete(void* pointer) noexcept {
    std::free(pointer);
}
BENCH_EXPORT void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}
// The sized forms ignore the size. All the delete forms end in std::free because all the new forms
// above take their memory from std::malloc.
BENCH_EXPORT void operator delete(void* pointer, size_t) noexcept {
    std::free(pointer);
}
BENCH_EXPORT void operator delete[](void* pointer, size_t) noexcept {
    std::free(pointer);
}

#endif  // VIZCROP_BENCH_NO_ALLOCATION_HOOKS
