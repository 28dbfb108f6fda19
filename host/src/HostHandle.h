// The native handle of a host graphic buffer, shared by the pieces of the
// buffer stand-in (allocation, image registry, transfers).
#pragma once

#include <ui/GraphicBuffer.h>

#include <cstddef>
#include <cstdint>

namespace android {
namespace host {
namespace internal {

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

inline const HostHandle* hostHandle(const GraphicBuffer* buffer) {
    return reinterpret_cast<const HostHandle*>(buffer->handle);
}

}  // namespace internal
}  // namespace host
}  // namespace android
