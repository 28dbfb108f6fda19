// Helpers shared by the fuzz targets: memory that faults on the first byte
// past its end, canaries in front of it, and a check that stops the run.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vizcrop_fuzz {

// Stops the run with a message; libFuzzer saves the input that did it.
#define FUZZ_CHECK(condition, ...)                                             \
    do {                                                                       \
        if (!(condition)) {                                                    \
            std::fprintf(stderr, "check failed at %s:%d: %s: ", __FILE__,       \
                         __LINE__, #condition);                                \
            std::fprintf(stderr, __VA_ARGS__);                                 \
            std::fprintf(stderr, "\n");                                        \
            std::abort();                                                      \
        }                                                                      \
    } while (0)

inline size_t pageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// `size` bytes that end at a page boundary followed by an inaccessible page,
// with kCanary canary bytes in front of them; with `withFd` the memory is a
// memfd's, named by fd(). size 0 gives a pointer to the inaccessible page.
class Guarded {
public:
    static constexpr size_t kCanary = 32;
    static constexpr uint8_t kCanaryByte = 0xA5;

    explicit Guarded(size_t size, bool withFd = false) : m_size(size) {
        const size_t page = pageSize();
        const size_t pages = (size + kCanary + page - 1) / page;
        m_mappingSize = (pages + 1) * page;
        void* mapping = mmap(nullptr, m_mappingSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) std::abort();
        m_mapping = static_cast<uint8_t*>(mapping);
        void* memory;
        if (withFd) {
            m_fd = memfd_create("vizcrop-fuzz", MFD_CLOEXEC);
            if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(pages * page)) != 0) std::abort();
            memory = mmap(m_mapping, pages * page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, 0);
        } else {
            memory = mmap(m_mapping, pages * page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        }
        if (memory == MAP_FAILED) std::abort();
        m_data = m_mapping + pages * page - size;
        std::memset(m_data - kCanary, kCanaryByte, kCanary);
    }
    ~Guarded() {
        munmap(m_mapping, m_mappingSize);
        if (m_fd >= 0) close(m_fd);
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    uint8_t* data() { return m_data; }
    size_t size() const { return m_size; }
    int fd() const { return m_fd; }
    bool canaryIntact() const {
        for (size_t i = 1; i <= kCanary; ++i) {
            if (m_data[-static_cast<ptrdiff_t>(i)] != kCanaryByte) return false;
        }
        return true;
    }

private:
    size_t m_size;
    int m_fd = -1;
    size_t m_mappingSize = 0;
    uint8_t* m_mapping = nullptr;
    uint8_t* m_data = nullptr;
};

inline size_t yuvBytes(int width, int height) {
    return static_cast<size_t>(static_cast<double>(width) * height * 1.5);
}

}  // namespace vizcrop_fuzz
