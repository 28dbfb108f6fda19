// Memory for one output frame: plain memory, or (for --direct) a memfd
// mapping whose file descriptor lets the library write into it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vizcrop_tool {

class CropMemory {
public:
    // Throws a ToolError when the memfd cannot be made or mapped.
    CropMemory(size_t size, bool direct);
    ~CropMemory();
    CropMemory(const CropMemory&) = delete;
    CropMemory& operator=(const CropMemory&) = delete;

    uint8_t* data() { return m_data; }
    // -1 for plain memory.
    int fd() const { return m_fd; }

private:
    size_t m_size;
    int m_fd = -1;
    std::unique_ptr<uint8_t[]> m_heap;
    uint8_t* m_data = nullptr;
};

}  // namespace vizcrop_tool
