// Memory that catches a stray access at once, for the tests, the fuzzers and
// the benchmark: `size` bytes with an inaccessible page after them and canary
// bytes around them.
//
// Without a memfd the bytes end exactly at the inaccessible page, so the
// first byte past the end faults; kCanary canary bytes sit right before them.
//
// With a memfd the bytes are the whole file, from its first byte: the size
// behind the fd is exactly `size`, which is what a converter handed the fd
// checks its writes against. The bytes therefore start a page; the canaries
// sit right before them (in a page of their own) and fill the rest of their
// last page, which is followed by the inaccessible page.
//
// Header only, so the fuzzers and the benchmark use it without linking the
// test support. A mapping that cannot be made stops the program: nothing can
// be tested without it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace guarded_memory {

class GuardedMemory {
public:
    static constexpr size_t kCanary = 64;
    static constexpr uint8_t kCanaryByte = 0xA5;

    // size 0 gives a pointer to the inaccessible page.
    explicit GuardedMemory(size_t size, bool withFd = false) : m_size(size) {
        const size_t page = pageSize();
        const size_t dataPages = (size + page - 1) / page;
        // [canary page][data pages][inaccessible page]
        m_mappingSize = (dataPages + 2) * page;
        void* reserve = mmap(nullptr, m_mappingSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (reserve == MAP_FAILED) fail("reserving the address range");
        m_mapping = static_cast<uint8_t*>(reserve);
        uint8_t* dataStart = m_mapping + page;
        if (withFd) {
            if (mmap(m_mapping, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                     -1, 0) == MAP_FAILED) {
                fail("mapping the canary page");
            }
            m_fd = memfd_create("vizcrop-guarded-memory", MFD_CLOEXEC);
            if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(size)) != 0) fail("making the memfd");
            if (dataPages > 0 && mmap(dataStart, dataPages * page, PROT_READ | PROT_WRITE,
                                      MAP_SHARED | MAP_FIXED, m_fd, 0) == MAP_FAILED) {
                fail("mapping the memfd");
            }
            m_data = dataStart;
            m_tail = dataPages * page - size;
        } else {
            if (mmap(m_mapping, (dataPages + 1) * page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
                fail("mapping the memory");
            }
            m_data = dataStart + dataPages * page - size;
        }
        std::memset(m_data - kCanary, kCanaryByte, kCanary);
        std::memset(m_data + size, kCanaryByte, m_tail);
    }
    ~GuardedMemory() {
        munmap(m_mapping, m_mappingSize);
        if (m_fd >= 0) close(m_fd);
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    // The memfd behind the bytes, or -1 without one.
    int fd() const { return m_fd; }

    void fill(uint8_t value) { std::memset(m_data, value, m_size); }
    // True when every byte of the memory holds `value`.
    bool holdsOnly(uint8_t value) const {
        for (size_t i = 0; i < m_size; ++i) {
            if (m_data[i] != value) return false;
        }
        return true;
    }
    // True when no canary byte before or after the memory was written.
    bool canaryIntact() const {
        for (size_t i = 1; i <= kCanary; ++i) {
            if (m_data[-static_cast<ptrdiff_t>(i)] != kCanaryByte) return false;
        }
        for (size_t i = 0; i < m_tail; ++i) {
            if (m_data[m_size + i] != kCanaryByte) return false;
        }
        return true;
    }

    static size_t pageSize() {
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return page;
    }

private:
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "guarded memory: %s failed\n", what);
        std::abort();
    }

    size_t m_size;
    int m_fd = -1;
    size_t m_mappingSize = 0;
    size_t m_tail = 0;  // canary bytes after the memory, in its last page
    uint8_t* m_mapping = nullptr;
    uint8_t* m_data = nullptr;
};

}  // namespace guarded_memory
