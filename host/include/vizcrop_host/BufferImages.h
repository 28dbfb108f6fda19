// Host-only side of the graphic buffer stand-in: how a buffer in shared memory
// reaches the GPU on a machine where the GPU cannot use that memory directly.
//
// Each EGL image of a buffer is backed by an RGBA texture of the buffer's size
// in the context current when the image was made (the image's home; the
// stand-in keeps it for the buffer's life). CPU writes reach the images when
// an image is made and when a write lock ends (there, every image but those
// made on another thread in another context, which may be drawn from at that
// moment: they see the write once their context makes an image of the buffer
// again); no copy of the memory is taken while another thread holds a write
// lock, so an image shows a whole frame that was unlocked. GPU writes reach
// memory when
// readBackImage() is called (the converter stand-in does this when it is
// handed a buffer's fd). A 0x11 (YCrCb 4:2:0) buffer is converted to RGB on
// the way up, BT.601 limited range.
//
// Memory changes are counted by unlock() after a write lock. A YCrCb buffer
// whose memory has not changed since its home in the current context was
// last filled gets its next image from that home as it is, without another
// conversion: several crops of one unchanged frame upload it once. So writes
// to the memory outside a write lock reach a buffer's first image in a
// context but not an image made again later; and GPU writes into a YCrCb
// buffer's image (which never reach its memory here) are seen by images made
// again from the same home.
//
// Every call that touches GL needs a current context, and saves and restores
// each binding and setting it changes.
#pragma once

#include <cstdint>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace android {
class GraphicBuffer;

namespace host {

// Row pitch of new buffers: the width rounded up to this many pixels. The
// default is 32; VIZCROP_HOST_STRIDE_ALIGN overrides it, read once at first
// use, and tests set it to reach the paths where stride and width differ.
// The setting must be an alignment a device's allocator could have, a power
// of two from 2 to 4096: any other is refused with a WARN line (tag
// "GraphicBuffer") and the default used. This call takes any value (below 1
// as 1), so tests can reach shapes no device makes. Returns the previous
// value.
uint32_t setStrideAlignment(uint32_t pixels);
uint32_t strideAlignment();

// YCrCb 4:2:0 buffers' own alignment, as a device's allocator pads video
// rows by a rule of their own (64 or 128 pixels) while RGBA keeps 16 or 32:
// VIZCROP_HOST_STRIDE_ALIGN_YCRCB, read once at first use and judged as
// VIZCROP_HOST_STRIDE_ALIGN is (0 allowed too), or 0 (the default), which
// means strideAlignment(). Returns the previous value.
uint32_t setYCrCbStrideAlignment(uint32_t pixels);
uint32_t ycrcbStrideAlignment();
// The alignment a new buffer of `format` gets.
uint32_t strideAlignmentFor(int32_t format);

// Makes an EGL image of the buffer on the current display and fills it from
// the buffer's memory (or takes an unchanged YCrCb frame's last fill, above).
// EGL_NO_IMAGE_KHR on failure (eglGetError() then says why when EGL failed).
EGLImageKHR createImage(GraphicBuffer* buffer);

// Forgets the image in whichever buffer holds it and destroys it on the
// current display. False when EGL refused.
bool destroyImage(EGLImageKHR image);

struct BufferInfo {
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // pixels
    int32_t format;
    void* address;
    uint32_t size;     // bytes
    uint32_t images;   // live EGL images
    uint32_t offset;   // bytes of the fd's memory before `address` (the driver's
                       // header when the memory is laid out for zero copy)
};

// Describes the live host buffer whose memory fd is `fd`.
bool lookupBuffer(int fd, BufferInfo* info);

// Copies the most recently made live image of the buffer behind `fd` into its
// memory at the buffer's stride. Only RGBA 8888 buffers can be read back.
// False when fd names no host buffer, the buffer has no live image, or it is
// not RGBA.
bool readBackImage(int fd);

}  // namespace host
}  // namespace android
