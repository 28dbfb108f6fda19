// The converter wrapper. The library is a load-time dependency of libVizcrop
// and is opened again here by its name, so dlopen finds the copy that is
// already mapped; the converter object is reached only through its virtual
// table (slot 3 converts, slot 4 reports buffer requirements).
//
// Messages go to standard output, each starting with a newline and a blank
// and none ending with one.
#include "omx_c2d_conv.h"

#include <dlfcn.h>

#include <cstdio>

#include "C2DColorConverterGPU.h"

namespace {

constexpr const char* kLibraryName = "libc2dcolorconvertgpu.so";
constexpr const char* kCreateName = "createC2DColorConverterGPU";
constexpr const char* kDestroyName = "destroyC2DColorConverterGPU";

}  // namespace

omx_c2d_conv::omx_c2d_conv()
    : mConverter(nullptr),
      mLibrary(nullptr),
      mSrcFormat(android::COLORFORMAT_DEFAULT_SOURCE),
      mConvertOpen(nullptr),
      mConvertDestroy(nullptr) {}

omx_c2d_conv::~omx_c2d_conv() {
    destroy();
}

bool omx_c2d_conv::init() {
    if (mLibrary || mConvertOpen || mConvertDestroy) {
        printf("\n omx_c2d_conv::init called twice");
        unload();
        return false;
    }

    mLibrary = dlopen(kLibraryName, RTLD_LAZY);
    if (!mLibrary) {
        printf("\n omx_c2d_conv::init status error.");
        return false;
    }

    mConvertOpen = reinterpret_cast<createC2DColorConverterGPU_t>(dlsym(mLibrary, kCreateName));
    mConvertDestroy =
        reinterpret_cast<destroyC2DColorConverterGPU_t>(dlsym(mLibrary, kDestroyName));
    if (mConvertOpen && mConvertDestroy) return true;

    unload();
    return false;
}

// Closes the library and forgets its entry points. A converter still open
// is destroyed first: once the destroy function is forgotten nothing could
// release it, and it belongs to the library that is being closed.
void omx_c2d_conv::unload() {
    if (!mLibrary) return;
    if (mConverter && mConvertDestroy) mConvertDestroy(mConverter);
    mConverter = nullptr;
    dlclose(mLibrary);
    mLibrary = nullptr;
    mConvertOpen = nullptr;
    mConvertDestroy = nullptr;
}

bool omx_c2d_conv::open(unsigned int height, unsigned int width, android::COLORFORMAT srcFormat,
                        android::COLORFORMAT dstFormat) {
    if (mConverter || !mConvertOpen) return false;

    C2DColorConverterGPU* converter =
        mConvertOpen(width, height, width, height, srcFormat, dstFormat, 0, 0);
    if (!converter) {
        printf("\n mConvertOpen failed");
        return false;
    }
    mConverter = converter;
    mSrcFormat = srcFormat;
    return true;
}

bool omx_c2d_conv::convert(int srcFd, void* srcBase, void* srcData, int dstFd, void* dstBase,
                           void* dstData) {
    if (!srcBase || !srcData || !dstBase || !dstData || !mConverter) {
        printf("\n Invalid arguments omx_c2d_conv::convert");
        return false;
    }
    int status = mConverter->convertBuffer(srcFd, srcBase, srcData, dstFd, dstBase, dstData);
    printf("\n Color convert status %d", status);
    return status >= 0;
}

void omx_c2d_conv::close() {
    if (!mLibrary) return;
    if (mConvertDestroy && mConverter) mConvertDestroy(mConverter);
    mConverter = nullptr;
}

void omx_c2d_conv::destroy() {
    printf("\n Destroy C2D instance");
    if (mLibrary) {
        if (mConverter && mConvertDestroy) mConvertDestroy(mConverter);
        dlclose(mLibrary);
    }
    mConverter = nullptr;
    mLibrary = nullptr;
    mConvertOpen = nullptr;
    mConvertDestroy = nullptr;
}

int omx_c2d_conv::get_src_format() {
    switch (mSrcFormat) {
        case android::COLORFORMAT_DEFAULT_SOURCE:
            return 0x102;
        case android::COLORFORMAT_RGBA8888:
            return 1;  // HAL_PIXEL_FORMAT_RGBA_8888
        default:
            return -1;
    }
}

bool omx_c2d_conv::get_buffer_size(int port, unsigned int& size) {
    if (!mConverter) return false;
    const int status = requirements(port, size);
    printf("\n Status of getbuffer is %d", status);
    return status == 0;
}

bool omx_c2d_conv::get_output_size(unsigned int& size) {
    return mConverter && requirements(1, size) == 0;
}

int omx_c2d_conv::requirements(int port, unsigned int& size) {
    // Only the size word is ours to clear and read; the converter owns the rest.
    C2DBufferRequirements record;
    record.size = 0;
    const int status = mConverter->getBufferRequirements(port, &record);
    size = record.size;
    return status;
}
