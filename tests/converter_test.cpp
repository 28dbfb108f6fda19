// The converter wrapper (omx_c2d_conv) driving the host converter library,
// and what that library writes: its messages on standard output, its state
// machine, and the YCrCb 4:2:0 bytes it produces from RGBA memory and from
// GPU-rendered host graphic buffers.
#include <dlfcn.h>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <ui/GraphicBuffer.h>
#include <vizcrop_host/HostPlatform.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CropSupport.h"
#include "OverrunCheck.h"
#include "TestSupport.h"
#include "omx_c2d_conv.h"

namespace {

using android::COLORFORMAT_RGBA8888;
using android::COLORFORMAT_YCRCB420SP;

// The converter library's host-only hooks, found in the already loaded copy.
struct ConverterHooks {
    int (*failNext)(const char* operation, int count);
    long (*calls)(const char* operation);
    void (*reset)();
};

const ConverterHooks& hooks() {
    static const ConverterHooks found = {
        reinterpret_cast<int (*)(const char*, int)>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_fail_next")),
        reinterpret_cast<long (*)(const char*)>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_calls")),
        reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_reset")),
    };
    return found;
}

std::string stdoutOf(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

class ConverterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(hooks().failNext, nullptr) << "converter library exports no test hooks";
        ASSERT_NE(hooks().calls, nullptr);
        ASSERT_NE(hooks().reset, nullptr);
        hooks().reset();
        m_liveBefore = hooks().calls("live");
    }
    void TearDown() override {
        EXPECT_EQ(hooks().calls("live"), m_liveBefore) << "a converter object was left behind";
        hooks().reset();
    }
    static long calls(const char* operation) { return hooks().calls(operation); }

private:
    long m_liveBefore = 0;
    // Most cases hand the converter memory of exactly an image with rows at
    // its width; the pitch cases below set their own.
    testing_support::ConverterPitch m_pitch{1};
};

// ---- wrapper state machine ------------------------------------------------

TEST_F(ConverterTest, FullCyclePrintsExactlyItsMessages) {
    testing_support::GuardedMemory src(8 * 2 * 4, true), dst(8 * 2 * 3 / 2, true);
    unsigned int size = 0;
    bool results[5] = {};

    const std::string out = stdoutOf([&] {
        auto* c2d = new omx_c2d_conv;
        results[0] = c2d->init();
        results[1] = c2d->open(2, 8, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
        results[2] = c2d->convert(src.fd(), src.data(), src.data(), dst.fd(), dst.data(), dst.data());
        results[3] = c2d->get_buffer_size(0, size);
        c2d->close();
        results[4] = c2d->open(2, 8, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
        c2d->destroy();
        delete c2d;
    });

    EXPECT_TRUE(results[0]) << "init";
    EXPECT_TRUE(results[1]) << "open";
    EXPECT_TRUE(results[2]) << "convert";
    EXPECT_TRUE(results[3]) << "get_buffer_size";
    EXPECT_TRUE(results[4]) << "open after close";
    EXPECT_EQ(size, 8u * 2u * 4u) << "port 0 is the RGBA source";
    EXPECT_EQ(out,
              "\n Color convert status 0"
              "\n Status of getbuffer is 0"
              "\n Destroy C2D instance"    // destroy
              "\n Destroy C2D instance");  // the destructor's destroy
    EXPECT_EQ(calls("create"), 2);
    EXPECT_EQ(calls("destroy"), 2) << "close and destroy each release their converter";
}

TEST_F(ConverterTest, WithoutInitNothingReachesTheLibrary) {
    omx_c2d_conv c2d;
    uint8_t byte = 0;
    unsigned int size = 77;
    bool opened = true, converted = true, sized = true;

    const std::string out = stdoutOf([&] {
        opened = c2d.open(2, 2, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
        converted = c2d.convert(-1, &byte, &byte, -1, &byte, &byte);
        sized = c2d.get_buffer_size(1, size);
        c2d.close();
    });

    EXPECT_FALSE(opened);
    EXPECT_FALSE(converted);
    EXPECT_FALSE(sized);
    EXPECT_EQ(size, 77u) << "get_buffer_size without a converter must leave size alone";
    EXPECT_EQ(out, "\n Invalid arguments omx_c2d_conv::convert");
    EXPECT_EQ(c2d.get_src_format(), 0x102) << "a fresh wrapper assumes source format 7";
    EXPECT_EQ(calls("create") + calls("convert") + calls("requirements"), 0);
}

TEST_F(ConverterTest, SecondInitIsRefusedAndClosesTheLibrary) {
    omx_c2d_conv c2d;
    ASSERT_TRUE(c2d.init());
    // An open converter belongs to the library the refusal closes: it must
    // be destroyed with it, not left behind.
    const long liveBefore = calls("live");
    ASSERT_TRUE(c2d.open(2, 2, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP));
    ASSERT_EQ(calls("live"), liveBefore + 1);

    bool again = true, openAfterRefusal = true;
    const std::string out = stdoutOf([&] {
        again = c2d.init();
        openAfterRefusal = c2d.open(2, 2, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
    });
    EXPECT_FALSE(again);
    EXPECT_EQ(out, "\n omx_c2d_conv::init called twice");
    EXPECT_FALSE(openAfterRefusal) << "the refused init must have dropped the factory";
    EXPECT_EQ(calls("create"), 1) << "only the open before the refusal reached the factory";
    EXPECT_EQ(calls("live"), liveBefore) << "the refused init left the open converter behind";

    ASSERT_TRUE(c2d.init()) << "init works again once the library was closed";
    EXPECT_TRUE(c2d.open(2, 2, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP));
}

TEST_F(ConverterTest, SecondOpenIsRefusedWithoutCallingTheFactory) {
    omx_c2d_conv c2d;
    ASSERT_TRUE(c2d.init());
    ASSERT_TRUE(c2d.open(2, 2, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP));
    EXPECT_EQ(c2d.get_src_format(), 1) << "source format 6 is HAL_PIXEL_FORMAT_RGBA_8888";

    bool again = true;
    const std::string out = stdoutOf([&] {
        again = c2d.open(4, 4, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
    });
    EXPECT_FALSE(again);
    EXPECT_EQ(out, "");
    EXPECT_EQ(calls("create"), 1);
}

TEST_F(ConverterTest, ConvertWithAnyNullAddressMakesNoConverterCall) {
    omx_c2d_conv c2d;
    ASSERT_TRUE(c2d.init());
    ASSERT_TRUE(c2d.open(2, 2, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP));
    uint8_t src[2 * 2 * 4] = {}, dst[2 * 2 * 3 / 2] = {};

    for (int nullArgument = 0; nullArgument < 4; ++nullArgument) {
        void* addresses[4] = {src, src, dst, dst};
        addresses[nullArgument] = nullptr;
        bool converted = true;
        const std::string out = stdoutOf([&] {
            converted = c2d.convert(-1, addresses[0], addresses[1], -1, addresses[2], addresses[3]);
        });
        EXPECT_FALSE(converted) << "address " << nullArgument << " null";
        EXPECT_EQ(out, "\n Invalid arguments omx_c2d_conv::convert")
            << "address " << nullArgument << " null";
    }
    EXPECT_EQ(calls("convert"), 0);
}

TEST_F(ConverterTest, LibraryFailuresAreReportedAndLeaveTheWrapperUsable) {
    omx_c2d_conv c2d;
    ASSERT_TRUE(c2d.init());
    uint8_t src[4 * 2 * 4] = {}, dst[4 * 2 * 3 / 2] = {};

    // The factory refuses: message, no converter, the source format unchanged.
    hooks().failNext("create", 1);
    bool opened = true;
    std::string out = stdoutOf([&] {
        opened = c2d.open(2, 4, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
    });
    EXPECT_FALSE(opened);
    EXPECT_EQ(out, "\n mConvertOpen failed");
    EXPECT_EQ(c2d.get_src_format(), 0x102);
    ASSERT_TRUE(c2d.open(2, 4, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP));

    hooks().failNext("convert", 1);
    bool converted = true;
    out = stdoutOf([&] { converted = c2d.convert(-1, src, src, -1, dst, dst); });
    EXPECT_FALSE(converted);
    EXPECT_EQ(out, "\n Color convert status -1");

    // A refused request still hands back the size word, which the wrapper
    // cleared before asking.
    hooks().failNext("requirements", 1);
    unsigned int size = 1234;
    bool sized = true;
    out = stdoutOf([&] { sized = c2d.get_buffer_size(1, size); });
    EXPECT_FALSE(sized);
    EXPECT_EQ(out, "\n Status of getbuffer is -1");
    EXPECT_EQ(size, 0u);

    ASSERT_TRUE(c2d.get_buffer_size(1, size));
    EXPECT_EQ(size, 4u * 2u * 3u / 2u) << "port 1 is the YUV destination at the converter's pitch";
    EXPECT_FALSE(c2d.get_buffer_size(2, size)) << "the converter has no port 2";
}

// ---- conversion -----------------------------------------------------------

struct Rgb {
    int r, g, b;
};

// BT.601, limited range, from 8-bit RGB.
double refY(Rgb c) { return 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255; }
double refU(Rgb c) { return 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255; }
double refV(Rgb c) { return 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255; }

// libyuv's integer BT.601 differs from the formula above by up to 1.21 on
// x86-64; the margin covers its other instruction-set paths.
constexpr double kTolerance = 2.0;

const Rgb kPalette[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 255},
                        {0, 0, 0},     {128, 128, 128}, {255, 255, 0}, {0, 255, 255},
                        {200, 100, 50}, {16, 235, 96}};
constexpr int kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);

// Uniform 2 x 2 blocks, so every chroma sample has one colour to agree with.
Rgb blockColour(int x, int y) {
    return kPalette[(x / 2 + 3 * (y / 2)) % kPaletteSize];
}

void fillRgba(uint8_t* rgba, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = blockColour(x, y);
            uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = static_cast<uint8_t>(c.r);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.b);
            p[3] = 0xFF;
        }
    }
}

constexpr uint8_t kUntouched = 0xEE;

// Compares a destination with the layout the readback relies on: `height`
// luma rows, then the chroma rows, all at `pitch`, V before U. Only the first
// `chromaBudget` bytes of the chroma area are written; everything else in
// `size` bytes must still be kUntouched. Returns a description of the faults.
std::string checkNv21(const uint8_t* dst, size_t size, int width, int height, size_t pitch,
                      size_t chromaBudget, const std::function<Rgb(int, int)>& colourAt,
                      double* worst) {
    std::vector<int> expected(size, kUntouched);  // -1..-3: a sample to compare
    std::vector<double> value(size, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = y * pitch + x;
            expected[at] = -1;
            value[at] = refY(colourAt(x, y));
        }
    }
    const size_t chromaRowBytes = (width + 1) / 2 * 2;
    for (int row = 0; row < (height + 1) / 2; ++row) {
        for (size_t i = 0; i < chromaRowBytes && i < pitch && row * pitch + i < chromaBudget; ++i) {
            const size_t at = height * pitch + row * pitch + i;
            const Rgb c = colourAt(static_cast<int>(i), row * 2);
            expected[at] = i % 2 == 0 ? -2 : -3;
            value[at] = i % 2 == 0 ? refV(c) : refU(c);
        }
    }

    std::ostringstream faults;
    int shown = 0;
    *worst = 0;
    for (size_t at = 0; at < size; ++at) {
        const char* what = nullptr;
        bool bad = false;
        if (expected[at] >= 0) {
            bad = dst[at] != expected[at];
            what = "padding";
        } else {
            const double deviation = std::fabs(dst[at] - value[at]);
            *worst = std::max(*worst, deviation);
            bad = deviation > kTolerance;
            what = expected[at] == -1 ? "Y" : expected[at] == -2 ? "V" : "U";
        }
        if (bad && shown++ < 8) {
            const size_t row = at / pitch;
            faults << what << " at row " << row << " byte " << at % pitch << ": expected "
                   << (expected[at] >= 0 ? expected[at] : value[at]) << ", seen " << int(dst[at])
                   << "\n";
        }
    }
    if (shown > 8) faults << "... " << shown - 8 << " more\n";
    return faults.str();
}

// Runs one conversion through the wrapper, as the readback does.
bool convertThroughWrapper(int width, int height, int srcFd, void* src, int dstFd, void* dst,
                           std::string* out) {
    bool converted = false;
    *out = stdoutOf([&] {
        omx_c2d_conv c2d;
        c2d.init();
        c2d.open(static_cast<unsigned>(height), static_cast<unsigned>(width),
                 COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP);
        converted = c2d.convert(srcFd, src, src, dstFd, dst, dst);
        c2d.close();
        c2d.destroy();
    });
    return converted;
}

// Where a conversion writes: memory behind a memfd of exactly `bytes`, or a
// host YCrCb graphic buffer allocated at `bufferStrideAlign`.
struct Destination {
    explicit Destination(int width, int height, size_t bytes, uint32_t bufferStrideAlign) {
        if (bufferStrideAlign == 0) {
            memory = std::make_unique<testing_support::GuardedMemory>(bytes, true);
            data = memory->data();
            size = bytes;
            fd = memory->fd();
        } else {
            testing_support::HostStrideAlignment alignment(bufferStrideAlign);
            buffer = new android::GraphicBuffer(width, height, HAL_PIXEL_FORMAT_YCrCb_420_SP, 0x130);
            fd = buffer->handle->data[0];
            android::host::BufferInfo info{};
            EXPECT_TRUE(android::host::lookupBuffer(fd, &info));
            data = static_cast<uint8_t*>(info.address);
            size = info.size;
        }
        std::memset(data, kUntouched, size);
    }
    bool untouched() const {
        return std::all_of(data, data + size, [](uint8_t b) { return b == kUntouched; }) &&
               (!memory || memory->canaryIntact());
    }

    std::unique_ptr<testing_support::GuardedMemory> memory;
    android::sp<android::GraphicBuffer> buffer;
    uint8_t* data = nullptr;
    size_t size = 0;
    int fd = -1;
};

struct LayoutCase {
    const char* name;
    int width, height;
    int pitchAlign;              // the converter's setting
    size_t pitch;                // the pitch it must write at
    uint32_t bufferStrideAlign;  // 0: a memfd of exactly the layout's size
};

// The converter places rows by its own rule and never by the stride of a
// host buffer it writes into: the last two rows have buffer strides (128,
// 64) that differ from the pitch.
const LayoutCase kLayoutCases[] = {
    {"8x4 memfd, pitch = width", 8, 4, 1, 8, 0},
    {"7x3 memfd, odd width: pitch made even", 7, 3, 1, 8, 0},
    {"8x5 memfd, odd height: 3 whole chroma rows", 8, 5, 1, 8, 0},
    {"40x4 memfd, alignment 32: pitch 64", 40, 4, 32, 64, 0},
    {"8x4 host buffer of stride 128, pitch 8", 8, 4, 1, 8, 128},
    {"40x3 host buffer of stride 64, alignment 16: pitch 48", 40, 3, 16, 48, 64},
};

TEST_F(ConverterTest, WritesYCrCbAtItsOwnPitch) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        testing_support::ConverterPitch alignment(c.pitchAlign);
        testing_support::GuardedMemory src(static_cast<size_t>(c.width) * c.height * 4, true);
        fillRgba(src.data(), c.width, c.height);
        const size_t chromaBytes = c.pitch * ((c.height + 1) / 2);
        Destination dst(c.width, c.height, c.pitch * c.height + chromaBytes, c.bufferStrideAlign);

        std::string out;
        ASSERT_TRUE(convertThroughWrapper(c.width, c.height, src.fd(), src.data(), dst.fd, dst.data,
                                          &out))
            << out;
        double worst = 0;
        EXPECT_EQ(checkNv21(dst.data, dst.size, c.width, c.height, c.pitch, chromaBytes, blockColour,
                            &worst),
                  "");
        EXPECT_LE(worst, kTolerance);
        if (dst.memory) {
            EXPECT_TRUE(dst.memory->canaryIntact()) << "bytes around the memory were written";
        }
    }
}

// By default the converter pads its rows as the allocator pads a YCrCb
// buffer of the width, as a device's converter and allocator follow one
// platform rule; a pitch setting of its own overrides that.
TEST_F(ConverterTest, PitchFollowsTheAllocatorsYCrCbRuleUnlessSet) {
    struct Row {
        int pitchSetting;                      // 0: the default
        uint32_t alignment, ycrcbAlignment;    // the allocator's rules
        unsigned int pitch;
    };
    for (Row row : {Row{0, 32, 128, 128}, Row{0, 64, 0, 64}, Row{0, 32, 0, 64},
                    Row{16, 32, 128, 48}}) {
        testing_support::ConverterPitch setting(row.pitchSetting);
        testing_support::HostStrideAlignment alignment(row.alignment, row.ycrcbAlignment);
        omx_c2d_conv c2d;
        unsigned int size = 0;
        stdoutOf([&] {
            ASSERT_TRUE(c2d.init());
            ASSERT_TRUE(c2d.open(4, 40, COLORFORMAT_RGBA8888, COLORFORMAT_YCRCB420SP));
            ASSERT_TRUE(c2d.get_buffer_size(1, size));
        });
        EXPECT_EQ(size, row.pitch * 6) << "setting " << row.pitchSetting << ", allocator "
                                       << row.alignment << " / YCrCb " << row.ycrcbAlignment;
    }
}

struct RefusalCase {
    const char* name;
    int width, height;
    int pitchAlign;
    size_t dstBytes;             // memfd size (bufferStrideAlign 0)
    uint32_t bufferStrideAlign;  // else a host buffer of bufferWidth x bufferHeight
    int bufferWidth, bufferHeight;
    size_t srcBytes;             // memfd size of the source
    bool noDstFd;                // the destination's fd is -1
};

// Every conversion below would write or read past the memory behind an fd;
// a device converter would overrun it, the stand-in refuses and counts.
const RefusalCase kRefusalCases[] = {
    {"odd height into W x H x 1.5 bytes", 8, 5, 1, 8 * 5 * 3 / 2, 0, 0, 0, 8 * 5 * 4, false},
    {"memfd one byte short", 8, 4, 1, 8 * 4 * 3 / 2 - 1, 0, 0, 0, 8 * 4 * 4, false},
    {"padded pitch into memory sized for the width", 40, 4, 32, 40 * 4 * 3 / 2, 0, 0, 0, 40 * 4 * 4, false},
    {"host buffer kept from a smaller conversion", 32, 8, 1, 0, 32, 32, 4, 32 * 8 * 4, false},
    {"host buffer as wide as the image, converter pitch wider", 40, 4, 64, 0, 1, 40, 4, 40 * 4 * 4, false},
    {"source memfd one row short", 8, 4, 1, 8 * 4 * 3 / 2, 0, 0, 0, 8 * 3 * 4, false},
    {"destination without an fd", 8, 4, 1, 8 * 4 * 3 / 2, 0, 0, 0, 8 * 4 * 4, true},
};

TEST_F(ConverterTest, RefusesAndCountsMemoryTooSmallWritingNothing) {
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        testing_support::ConverterPitch alignment(c.pitchAlign);
        testing_support::GuardedMemory src(c.srcBytes, true);
        fillRgba(src.data(), c.width, static_cast<int>(c.srcBytes / (c.width * 4u)));
        Destination dst(c.bufferWidth, c.bufferHeight, c.dstBytes, c.bufferStrideAlign);

        testing_support::ProvokedOverruns overruns;
        std::string out;
        EXPECT_FALSE(convertThroughWrapper(c.width, c.height, src.fd(), src.data(),
                                           c.noDstFd ? -1 : dst.fd, dst.data, &out))
            << out;
        EXPECT_EQ(overruns.count(), 1) << "each refused conversion must be counted once";
        EXPECT_TRUE(dst.untouched()) << "the refused conversion wrote into the destination";
    }
}

// ---- GPU-rendered source --------------------------------------------------

TEST_F(ConverterTest, ReadsBackWhatTheGpuRenderedIntoAHostBuffer) {
    testing_support::GlContext gl;
    ASSERT_TRUE(gl.ok());
    auto imageTarget = reinterpret_cast<void (*)(GLenum, void*)>(
        eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    ASSERT_NE(imageTarget, nullptr);

    // Stride equals width: the converter reads the source as packed rows.
    constexpr int kWidth = 32, kHeight = 6;
    android::sp<android::GraphicBuffer> target =
        new android::GraphicBuffer(kWidth, kHeight, HAL_PIXEL_FORMAT_RGBA_8888, 0x130);
    ASSERT_EQ(target->getStride(), static_cast<uint32_t>(kWidth));
    EGLImageKHR image = android::host::createImage(target.get());
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);

    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    imageTarget(GL_TEXTURE_2D, image);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);

    // One colour everywhere, another in the first two rows of the left half,
    // so both row order and column order show.
    const Rgb background{200, 100, 50}, corner{16, 235, 96};
    glClearColor(background.r / 255.f, background.g / 255.f, background.b / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kWidth / 2, 2);
    glClearColor(corner.r / 255.f, corner.g / 255.f, corner.b / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFinish();

    const size_t size = kWidth * kHeight * 3 / 2;
    testing_support::GuardedMemory dst(size, true);
    dst.fill(kUntouched);
    const int fd = target->handle->data[0];
    android::host::BufferInfo info{};
    ASSERT_TRUE(android::host::lookupBuffer(fd, &info));

    android::host::resetStats();
    std::string out;
    EXPECT_TRUE(convertThroughWrapper(kWidth, kHeight, fd, info.address, dst.fd(), dst.data(), &out))
        << out;
    EXPECT_EQ(android::host::stats().readBacks, 1u);

    auto colourAt = [&](int x, int y) { return x < kWidth / 2 && y < 2 ? corner : background; };
    double worst = 0;
    EXPECT_EQ(checkNv21(dst.data(), size, kWidth, kHeight, kWidth, size - kWidth * kHeight,
                        colourAt, &worst),
              "");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(android::host::destroyImage(image));
    EXPECT_TRUE(testing_support::noGlErrorsPending());
}

}  // namespace
