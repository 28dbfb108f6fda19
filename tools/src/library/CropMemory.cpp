/*
 * Provides the output frame either from the heap or from a shared memfd mapping; data() serves
 * both, and m_fd stays -1 for the heap, which is how the destructor knows there is nothing to
 * unmap.
 */
#include "library/CropMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ToolError.h"

namespace vizcrop_tool {

CropMemory::CropMemory(size_t size, bool direct) : m_size(size) {
    if (!direct) {
        m_heap.reset(new uint8_t[size]);
        m_data = m_heap.get();
        return;
    }
    m_fd = memfd_create("vizcrop-output", MFD_CLOEXEC);
    if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        // A throwing constructor never reaches the destructor, so the descriptor is closed here,
        // after errno is saved from being overwritten by close.
        if (m_fd >= 0) close(m_fd);
        throw ToolError(kExitCropFailed,
                        std::string("cannot make output memory for --direct: ") + std::strerror(error));
    }
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (mapping == MAP_FAILED) {
        const int error = errno;
        close(m_fd);
        throw ToolError(kExitCropFailed,
                        std::string("cannot map output memory for --direct: ") + std::strerror(error));
    }
    m_data = static_cast<uint8_t*>(mapping);
}

CropMemory::~CropMemory() {
    if (m_fd >= 0) {
        if (m_data) munmap(m_data, m_size);
        close(m_fd);
    }
}

}  // namespace vizcrop_tool
