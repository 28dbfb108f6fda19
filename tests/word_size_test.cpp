// What the library takes from the word size of its target: the handle words it
// reads, byte counts at the largest image sizes, and the converter object's
// table of virtual operations. The same checks run on the 32-bit ARM build,
// where a pointer is 32 bits, and on a 64-bit host, where it is 64.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "C2DColorConverterGPU.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"
#include "CropSupport.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

#if defined(__arm__)
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "32-bit ARM build");
#endif

// The largest array this program has asked operator new[] for since the last
// reset: how the test sees the byte count the library allocates.
namespace {
std::atomic<size_t> g_largestArray{0};
}  // namespace

namespace {
void* allocateArray(std::size_t size) {
    size_t seen = g_largestArray.load();
    while (size > seen && !g_largestArray.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new[](std::size_t size) {
    if (void* memory = allocateArray(size)) return memory;
    throw std::bad_alloc();
}
// The library asks for its caller-sized arrays without exceptions.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateArray(size);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using android::GraphicBuffer;
using android::sp;

// The handle word that holds the CPU address: 32 bits on a 32-bit target.
using AddressWord = std::conditional_t<sizeof(void*) == 4, uint32_t, uint64_t>;

constexpr uint32_t kUsage = GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN;

GLint maxTextureSize() {
    testing_support::GlContext gl;
    GLint size = 0;
    if (gl.ok()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

TEST(WordSize, ReportsTheTarget) {
    testing_support::GlContext gl;
    ASSERT_TRUE(gl.ok());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    std::printf("[ renderer ] %s\n[ pointer  ] %zu bits\n", renderer, sizeof(void*) * 8);
}

// The fd is the int at byte 12 and the CPU address the word at byte 40, a word
// that lies inside the ints the handle declares; both name the same memory,
// whose size is counted exactly even for the largest buffer the GPU takes.
TEST(WordSize, HandleWordsNameTheBufferMemory) {
    const auto max = static_cast<uint32_t>(maxTextureSize());
    ASSERT_GE(max, 2048u);
    struct Row {
        uint32_t width, height;
        int32_t format;
        uint64_t bytes;  // at a 32-pixel stride for every format, set below
    };
    const Row rows[] = {
        {40, 10, HAL_PIXEL_FORMAT_RGBA_8888, 64ull * 10 * 4},
        {33, 7, HAL_PIXEL_FORMAT_YCrCb_420_SP, 64ull * (7 + 4)},
        {max, max, HAL_PIXEL_FORMAT_RGBA_8888, uint64_t{max} * max * 4},
        {max, max, HAL_PIXEL_FORMAT_YCrCb_420_SP, uint64_t{max} * max * 3 / 2},
    };
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " format "
                                        << row.format);
        sp<GraphicBuffer> buffer;
        {
            testing_support::HostStrideAlignment alignment(32);
            buffer = new GraphicBuffer(row.width, row.height, row.format, kUsage);
        }
        ASSERT_EQ(buffer->initCheck(), android::OK);
        ASSERT_EQ(buffer->byteSize(), row.bytes);

        const auto* handle = reinterpret_cast<const unsigned char*>(buffer->handle);
        ASSERT_GE(buffer->handle->numFds, 1);
        EXPECT_GE(12 + 4 * (buffer->handle->numFds + buffer->handle->numInts),
                  40 + static_cast<int>(sizeof(AddressWord)));
        int32_t fd = -1;
        AddressWord word = 0;
        std::memcpy(&fd, handle + 12, sizeof(fd));
        std::memcpy(&word, handle + 40, sizeof(word));
        ASSERT_EQ(vizcrop::platform::bufferFd(buffer), fd);
        unsigned char* address = vizcrop::platform::bufferAddress(buffer);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(address), uintptr_t{word});

        // Bytes written at both ends through the address are the fd's bytes,
        // from the offset the stand-in reports on (a driver's header before
        // the pixels when the memory is laid out for zero copy).
        android::host::BufferInfo info{};
        ASSERT_TRUE(android::host::lookupBuffer(fd, &info));
        const size_t last = static_cast<size_t>(row.bytes) - 1;
        address[0] = 0xA5;
        address[last] = 0x5A;
        const size_t lastInFile = info.offset + last;
        const size_t lastPage = lastInFile / page * page;
        void* mapped = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(lastPage));
        ASSERT_NE(mapped, MAP_FAILED) << std::strerror(errno);
        EXPECT_EQ(static_cast<const unsigned char*>(mapped)[lastInFile - lastPage], 0x5A);
        munmap(mapped, page);
        unsigned char first = 0;
        ASSERT_EQ(pread(fd, &first, 1, info.offset), 1);
        EXPECT_EQ(first, 0xA5);
    }
}

// The widened copy of the largest source the GPU takes: width max - 1 widens
// to max, and max x max x 1.5 bytes are allocated and filled.
TEST(WordSize, WidenedCopyOfTheLargestSourceCountsEveryByte) {
    const int max = maxTextureSize();
    ASSERT_EQ(max % 32, 0);
    const int width = max - 1, height = max;
    const size_t sourceBytes = static_cast<size_t>(width) * height * 3 / 2;
    const size_t widenedBytes = static_cast<size_t>(max) * height * 3 / 2;
    std::vector<unsigned char> source(sourceBytes, 0x11);
    for (size_t i = 0; i < sourceBytes; i += 4093) source[i] = static_cast<unsigned char>(i >> 12);
    source[sourceBytes - 1] = 0x42;

    ImageRetriever retriever;
    RESOLUTIONDATA res{width, height};
    g_largestArray = 0;
    std::unique_ptr<unsigned char[]> widened(retriever._checkTexture(&res, source.data()));
    ASSERT_NE(widened, nullptr);
    EXPECT_EQ(res.width, max);
    EXPECT_EQ(g_largestArray.load(), widenedBytes);

    // Rows keep their bytes and end repeating their last luma byte or V, U
    // pair: the first, the last luma row and the last chroma row, whose last
    // byte is the last of the allocation.
    for (int row : {0, height - 1, height * 3 / 2 - 1}) {
        const unsigned char* from = source.data() + static_cast<size_t>(row) * width;
        const unsigned char* to = widened.get() + static_cast<size_t>(row) * max;
        EXPECT_EQ(std::memcmp(from, to, static_cast<size_t>(width)), 0) << "row " << row;
        EXPECT_EQ(to[width], to[row < height ? width - 1 : width - 2]) << "row " << row;
    }
    EXPECT_EQ(widened[widenedBytes - 2], 0x42);
    EXPECT_EQ(widened[widenedBytes - 1], widened[widenedBytes - 3]);
}

// The converter object's table under this ABI: slots 0 and 1 are the two
// destructors, slot 2 converts and slot 3 reports buffer requirements. The
// library's own object is called through its table as the wrapper's code does.
TEST(WordSize, ConverterSlotsTwoAndThreeConvertAndReportRequirements) {
    using Create = decltype(&createC2DColorConverterGPU);
    using Destroy = decltype(&destroyC2DColorConverterGPU);
    using Calls = long (*)(const char*);
    auto create = reinterpret_cast<Create>(dlsym(RTLD_DEFAULT, "createC2DColorConverterGPU"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(RTLD_DEFAULT, "destroyC2DColorConverterGPU"));
    auto calls = reinterpret_cast<Calls>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_calls"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    ASSERT_NE(calls, nullptr);

    // Memory of exactly the image: rows at the width.
    testing_support::ConverterPitch pitch(1);
    C2DColorConverterGPU* converter =
        create(8, 6, 8, 6, android::COLORFORMAT_RGBA8888, android::COLORFORMAT_YCRCB420SP, 0, 0);
    ASSERT_NE(converter, nullptr);
    void* const* table = *reinterpret_cast<void* const* const*>(converter);

    using Convert = int (*)(C2DColorConverterGPU*, int, void*, void*, int, void*, void*);
    using Requirements = int (*)(C2DColorConverterGPU*, int, C2DBufferRequirements*);
    const long converts = calls("convert"), requests = calls("requirements");

    C2DBufferRequirements requirements{};
    EXPECT_EQ(reinterpret_cast<Requirements>(table[3])(converter, 1, &requirements), 0);
    EXPECT_EQ(requirements.size, 8u * 6u * 3u / 2u);
    EXPECT_EQ(requirements.width, 8);
    EXPECT_EQ(calls("requirements"), requests + 1);

    testing_support::GuardedMemory rgbaMemory(8 * 6 * 4, true), yuvMemory(8 * 6 * 3 / 2, true);
    uint8_t* rgba = rgbaMemory.data();
    uint8_t* yuv = yuvMemory.data();
    const int rgbaFd = rgbaMemory.fd(), yuvFd = yuvMemory.fd();
    EXPECT_EQ(reinterpret_cast<Convert>(table[2])(converter, rgbaFd, rgba, rgba, yuvFd, yuv, nullptr),
              -EINVAL)
        << "the sixth argument arrives as the destination data";
    EXPECT_EQ(reinterpret_cast<Convert>(table[2])(converter, rgbaFd, rgba, rgba, yuvFd, yuv, yuv), 0);
    EXPECT_EQ(calls("convert"), converts + 2);
    EXPECT_EQ(calls("requirements"), requests + 1);

    destroy(converter);
}

}  // namespace
