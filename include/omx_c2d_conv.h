// omx_c2d_conv: opens the GPU colour-converter library
// ("libc2dcolorconvertgpu.so") by name, makes one converter for one size and
// pair of formats, runs conversions between buffers named by file descriptor
// and address, and closes everything again. Messages go to standard output.
//
// Lifecycle: init (library open) -> open (converter made) -> convert ... ->
// close (converter gone, library still open) -> destroy (library closed).
#pragma once

#include <cstdint>

#include "VizcropTypes.h"

class C2DColorConverterGPU;

typedef C2DColorConverterGPU* (*createC2DColorConverterGPU_t)(
    uint32_t width, uint32_t height, uint32_t dstWidth, uint32_t dstHeight, int32_t srcFormat,
    int32_t dstFormat, int32_t flags, int32_t reserved);
typedef void (*destroyC2DColorConverterGPU_t)(C2DColorConverterGPU* converter);

class VIZCROP_EXPORT omx_c2d_conv {
public:
    omx_c2d_conv();
    ~omx_c2d_conv();

    omx_c2d_conv(const omx_c2d_conv&) = delete;
    omx_c2d_conv& operator=(const omx_c2d_conv&) = delete;

    // Opens the library and looks up its two entry points. A second init on
    // a wrapper that already has them is refused and closes the library (and
    // a converter still open with it).
    bool init();
    // Makes a converter for width x height (note: height first). False when
    // one is already open, init has not run, or the library refused.
    bool open(unsigned int height, unsigned int width, android::COLORFORMAT srcFormat,
              android::COLORFORMAT dstFormat);
    // Converts one image; true when the converter's status is not negative.
    bool convert(int srcFd, void* srcBase, void* srcData, int dstFd, void* dstBase,
                 void* dstData);
    // Destroys the converter; the library stays open.
    void close();
    // Destroys the converter and closes the library.
    void destroy();

    // 0x102 for the default source format, 1 (RGBA 8888) for RGBA, -1 otherwise.
    int get_src_format();
    // The buffer size the converter asks for on `port`; true when it answered.
    bool get_buffer_size(int port, unsigned int& size);
    // get_buffer_size(1, size) without its line on standard output: the size
    // the converter will write, which the engine's readback checks its YUV
    // buffer against before every conversion through it.
    bool get_output_size(unsigned int& size);

private:
    void unload();
    // getBufferRequirements on `port`: its status, the record's size in `size`.
    int requirements(int port, unsigned int& size);

    C2DColorConverterGPU* mConverter;
    void* mLibrary;
    android::COLORFORMAT mSrcFormat;
    createC2DColorConverterGPU_t mConvertOpen;
    destroyC2DColorConverterGPU_t mConvertDestroy;
};
