// Zero-copy GPU views of host memory, where the GL driver allows them.
//
// llvmpipe (and only llvmpipe here) offers GL_EXT_memory_object_fd and
// imports an opaque fd whose memory starts with the header llvmpipe writes
// into memory fds of its own: { size_t size; size_t offset; uint8_t uuid[16] }
// at byte 0 (size: the whole mapping; offset: where the texels start; uuid:
// the first 16 bytes of SHA-1("llvmpipe")), and a size_t holding the offset
// just before the texels. A texture made with glTexStorageMem2DEXT over such
// memory has the memory itself as its texels: what the GPU draws is in the
// memory once the drawing has finished, and what the CPU writes is sampled by
// the next draw that starts after the write.
//
// Measured on llvmpipe (Mesa 22.3): an RGBA8 texture's rows are the width
// rounded up to 16 pixels (a 64-byte cache line) apart, its height is rounded
// up to 4 rows, the import ignores the size it is given and reads the header,
// and a texture over too little memory is refused (its framebuffer is
// incomplete). Other drivers (softpipe, zink) do not take this memory, so
// every use is checked at run time and callers keep a copying path.
//
// Everything that touches GL needs a current context and restores each
// binding and setting it changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <GLES2/gl2.h>

namespace android {
namespace host {

// Memory in the driver's own layout: a memfd mapped shared, the header in its
// first page, `bytes` bytes of texels from `data` on (page aligned).
struct DriverMemory {
    int fd = -1;
    void* mapping = nullptr;  // the whole mapping, header included
    size_t mappedBytes = 0;
    uint8_t* data = nullptr;
    size_t bytes = 0;
};

// Bytes in front of the texels: the header's page.
constexpr size_t kDriverMemoryHeaderBytes = 4096;

// Creates, sizes and maps the memfd and writes the header. False (and
// *memory left empty) when the system refused.
bool allocateDriverMemory(size_t bytes, DriverMemory* memory);
void freeDriverMemory(DriverMemory* memory);

// Whether the stand-ins may use memory objects at all: true unless
// VIZCROP_HOST_ZERO_COPY=0 (read once) or a test turned them off. Returns the
// previous setting.
bool zeroCopyAllowed();
bool setZeroCopyAllowed(bool allowed);

// Whether the current context has the memory-object entry points.
bool memoryObjectsOffered();

// Bytes from one row to the next of a width-pixel RGBA8 texture over driver
// memory, measured once per width (a probe texture's second row is cleared
// and found in the memory); 0 when the driver does not take such memory
// (extension missing, import refused). Rows needed behind a texture of
// `height` rows: memoryRows(height).
size_t memoryRowPitch(int width);
int memoryRows(int height);

// A width x height RGBA8 texture whose texels are memory.data on, bound to
// GL_TEXTURE_2D of the active unit (the previous binding is the caller's to
// keep), filtered linearly. *memoryObject receives the GL memory object that
// goes with it. 0 when the driver refused the memory (GL errors raised here
// are cleared).
GLuint textureOverMemory(const DriverMemory& memory, int width, int height,
                         GLuint* memoryObject);
// Deletes both in the current context (the context they were made in).
void deleteTextureOverMemory(GLuint texture, GLuint memoryObject);

// Textures over memory the driver refused since the process started (probes
// included): a driver that offers memory objects but will not take ours.
uint64_t memoryRefusals();

}  // namespace host
}  // namespace android
