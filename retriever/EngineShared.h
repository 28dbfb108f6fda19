// What several steps of the crop pipeline agree on: the width rule of the
// source and the render target, byte counts of YUV images, the value that
// means "no GL name" and the usage every engine buffer is made with.
#pragma once

#include <cstddef>
#include <cstdint>

#include <GLES2/gl2.h>
#include <hardware/gralloc.h>

namespace vizcrop {

// Program, texture and framebuffer members hold this while there is none.
constexpr GLuint kNoName = static_cast<GLuint>(-1);

// GPU sampling and rendering, and CPU writes, for every buffer the engine makes.
constexpr uint32_t kBufferUsage = GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN;

// The next multiple of 32 above a width that is not one; a multiple of 32
// stays as it is. 64-bit so that callers can check a widened int first.
constexpr int64_t widenTo32(int64_t width) {
    return (width & 0x1F) ? (width / 32) * 32 + 32 : width;
}

// width x height x scale bytes, truncated. In double precision, which holds
// every such count exactly: single precision rounds counts above 2^24 to a
// multiple of its spacing, up as often as down, and a count rounded up reads
// past the end of the caller's image.
inline size_t yuvBytes(int width, int height, double scale) {
    return static_cast<size_t>(static_cast<double>(width) * height * scale);
}

// The rows of a YUV 4:2:0 semi-planar image `width` bytes wide: `height`
// luma rows, then the chroma rows. An odd height ends half-way through its
// last chroma row: the image's width x height x 1.5 bytes (truncated) hold
// `whole` rows and then `partial` bytes of that last row. Every copy of such
// an image between two row pitches counts its rows and bytes here. A width
// or height below 1 holds no rows (the exported steps take any int).
struct YuvRows {
    YuvRows(int imageWidth, int imageHeight)
        : width(static_cast<size_t>(imageWidth > 0 ? imageWidth : 0)),
          luma(static_cast<size_t>(imageHeight > 0 ? imageHeight : 0)),
          whole(static_cast<size_t>(static_cast<double>(luma) * 1.5)),
          partial(yuvBytes(static_cast<int>(width), static_cast<int>(luma), 1.5) - whole * width) {}

    // Bytes of the image with its rows packed (a pitch of `width`).
    size_t bytes() const { return whole * width + partial; }
    // Where the last, partial chroma row starts at a pitch of `stride` bytes.
    size_t partialOffset(size_t stride) const { return whole * stride; }
    // Whether the row above the partial one is a chroma row (not luma).
    bool chromaAbovePartial() const { return whole > luma; }

    size_t width;
    size_t luma;
    size_t whole;
    size_t partial;
};

// Deletes a texture when the context that named it is current, and forgets
// its name either way. GL names mean something only in the context that made
// them: in whatever context this thread holds otherwise, the same number may
// be an object of someone else's.
inline void deleteTexture(GLuint* texture, bool contextCurrent) {
    if (contextCurrent && *texture != kNoName && glIsTexture(*texture)) {
        glDeleteTextures(1, texture);
    }
    *texture = kNoName;
}

}  // namespace vizcrop
