// The converter object the GPU colour-converter library hands out, as its
// callers see it: reached only through its table of virtual operations. The
// first two slots are the virtual destructor (two entries under the Itanium
// C++ ABI), the third converts, the fourth reports buffer requirements. The
// converter library implements this class; the wrapper calls slots 3 and 4.
#pragma once

#include <cstdint>

// Filled by getBufferRequirements; callers read only `size` (word 7).
struct C2DBufferRequirements {
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t sliceHeight;
    int32_t alignment;
    int32_t planes;
    uint32_t size;
    int32_t reserved[2];
};
static_assert(sizeof(C2DBufferRequirements) == 9 * 4, "nine 32-bit words");
static_assert(__builtin_offsetof(C2DBufferRequirements, size) == 24, "size is the seventh word");

class C2DColorConverterGPU {
public:
    virtual ~C2DColorConverterGPU() = default;
    // Converts one image from the source memory to the destination memory;
    // negative on failure.
    virtual int convertBuffer(int srcFd, void* srcBase, void* srcData, int dstFd, void* dstBase,
                              void* dstData) = 0;
    // 0 on success, with the record filled.
    virtual int getBufferRequirements(int port, C2DBufferRequirements* requirements) = 0;
};

extern "C" {
C2DColorConverterGPU* createC2DColorConverterGPU(uint32_t width, uint32_t height,
                                                 uint32_t dstWidth, uint32_t dstHeight,
                                                 int32_t srcFormat, int32_t dstFormat,
                                                 int32_t flags, int32_t reserved);
void destroyC2DColorConverterGPU(C2DColorConverterGPU* converter);
}
