// Sizes that come from outside (a Y4M header, --in-size, --out-size, a
// photo's header) are held to the 16384 pixels a side the GPU takes and to
// the data really there, before anything of that size is allocated. Every
// case here claims frames of 384 MB or more and runs in an address space too
// small for one of them (or for the library's GPU context), so an allocation
// made before the check fails the case; where no such limit can be set (an
// emulated or AddressSanitizer build), the run's peak memory must stay below
// one such frame, which a frame allocated and filled would pass. Each is
// refused with its message and leaves no file behind. The sizes include
// ones whose byte counts wrap in 32 bits, for the ARM build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Room for the tool and its libraries, not for a 16384x16384 frame (384 MB
// as NV21) nor for setting up Mesa's GPU context.
constexpr size_t kAddressSpace = size_t{256} << 20;
// What a refusal may hold at once, the emulator's own memory included.
constexpr size_t kPeakMemory = size_t{192} << 20;

uint32_t crc32(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    auto be32 = [png](uint32_t v) {
        png->insert(png->end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                 static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    };
    be32(static_cast<uint32_t>(data.size()));
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    be32(crc32(png->data() + start, png->size() - start));
}

// A PNG whose header says `width` x `height` 8-bit RGB, with one tiny IDAT
// (an empty deflate stream) for all its rows.
std::vector<uint8_t> lyingPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height}) {
        header.insert(header.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                     static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    header.insert(header.end(), {8, 2, 0, 0, 0});
    appendChunk(&png, "IHDR", header);
    appendChunk(&png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    appendChunk(&png, "IEND", {});
    return png;
}

// A real 16x16 JPEG whose frame header is rewritten to say `width` x
// `height`: a few hundred bytes of data for all of it.
std::vector<uint8_t> lyingJpeg(const TempFolder& folder, int width, int height) {
    writeJpeg(folder.file("small.jpg"), Picture{16, 16, std::vector<uint8_t>(16 * 16 * 3, 77)},
              90);
    std::vector<uint8_t> jpeg = readBytes(folder.file("small.jpg"));
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("no SOF0 marker in the JPEG TurboJPEG wrote");
}

struct Case {
    const char* name;
    std::string input;  // a file of the folder, or "-" for the pipe
    std::vector<std::string> flags;
    std::string outSize;
    int exitCode;
    const char* message;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kPair = "0,0,8,8:0,0,8,8";

// The files, and what the pipe carries, by name.
void prepare(const TempFolder& folder) {
    writeText(folder.file("huge.y4m"), "YUV4MPEG2 W100000 H100000 F25:1 C420jpeg\nFRAME\n");
    writeText(folder.file("wraps.y4m"), "YUV4MPEG2 W65536 H65538 F25:1\nFRAME\n");
    writeText(folder.file("lies.y4m"), "YUV4MPEG2 W16384 H16384 F25:1\nFRAME\nabcdefgh");
    writeBytes(folder.file("huge.png"), lyingPng(20000, 20000));
    writeBytes(folder.file("lies.png"), lyingPng(16384, 16384));
    writeBytes(folder.file("wraps.jpg"), lyingJpeg(folder, 65500, 21859));
    writeBytes(folder.file("lies.jpg"), lyingJpeg(folder, 16384, 16384));
    std::remove(folder.file("small.jpg").c_str());
}

const Case kCases[] = {
    {"y4m_beyond_the_limit", "huge.y4m", {}, "64x48", 1,
     "'huge.y4m' has frames of 100000x100000, larger than vizcrop takes (at most 16384 pixels"},
    {"y4m_that_wraps_in_32_bits", "wraps.y4m", {}, "64x48", 1,
     "has frames of 65536x65538, larger than vizcrop takes"},
    {"y4m_header_lies", "lies.y4m", {}, "64x48", 1,
     "'lies.y4m' ended in the middle of frame 0 (8 of its 402653184 bytes); it holds no whole "
     "frame, nothing written"},
    {"y4m_header_lies_on_a_pipe", "-", {}, "64x48", 1,
     "standard input ended in the middle of frame 0 (8 of its 402653184 bytes)"},
    {"in_size_beyond_the_limit", "-", {"--in-size", "20000x20000"}, "64x48", 2,
     "--in-size 20000x20000: width and height must be from 1 to 16384"},
    {"in_size_on_an_empty_pipe", "-", {"--in-size", "16384x16384"}, "64x48", 1,
     "holds no frames"},
    {"out_size_beyond_the_limit", "lies.y4m", {}, "60000x60000", 2,
     "--out-size 60000x60000: width and height must be from 1 to 16384"},
    {"out_size_that_wraps_in_32_bits", "lies.y4m", {}, "65536x21846", 2,
     "--out-size 65536x21846: width and height must be from 1 to 16384"},
    {"png_beyond_the_limit", "huge.png", {}, "64x48", 1,
     "'huge.png' is a PNG of 20000x20000, larger than vizcrop takes"},
    {"png_header_lies", "lies.png", {}, "64x48", 1,
     "'lies.png' is not a readable PNG: its header claims 16384x16384 pixels, which its"},
    {"jpeg_that_wraps_in_32_bits", "wraps.jpg", {}, "64x48", 1,
     "'wraps.jpg' is a JPEG of 65500x21859, larger than vizcrop takes"},
    {"jpeg_header_lies", "lies.jpg", {}, "64x48", 1,
     "'lies.jpg' is not a readable JPEG: its header claims 16384x16384 pixels"},
};

class UntrustedSize : public testing::TestWithParam<Case> {};

TEST_P(UntrustedSize, IsRefusedBeforeItIsAllocated) {
    const Case& c = GetParam();
    TempFolder folder;
    prepare(folder);
    const std::vector<std::string> before = folder.entries();
    // One worker reads on the calling thread, more on a thread of their
    // own: both read the first frame before they set up the GPU.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::vector<std::string> args{"crop",       "--in",    c.input, "--out",  "out.y4m",
                                      "--out-size", c.outSize, "--rect", kPair,   "--jobs",
                                      jobs};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        RunSetup setup;
        // The pipe carries the lying Y4M header, or nothing for raw frames.
        setup.piped =
            c.flags.empty() ? readBytes(folder.file("lies.y4m")) : std::vector<uint8_t>();
        // AddressSanitizer reserves terabytes of shadow memory: no limit
        // there, and the messages alone are checked.
#if !defined(__SANITIZE_ADDRESS__)
        setup.addressSpace = kAddressSpace;
#endif
        const ToolRun run = runTool(args, folder.path(), setup);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << "expected '" << c.message << "', got: " << run.err;
        EXPECT_EQ(run.err.find("not enough memory"), std::string::npos)
            << "something of the claimed size was allocated before the check";
        // Run alone, the test program is small and the peak is the tool's
        // own; after other tests in the same process the peak starts at this
        // process's size, and a claimed frame still shows above that.
        const size_t allowed = std::max(kPeakMemory, run.memoryAtStart + kPeakMemory / 4);
        EXPECT_LT(run.peakMemory, allowed)
            << "the run held " << run.peakMemory / (1 << 20) << " MB at its peak (the test "
            << "program held " << run.memoryAtStart / (1 << 20) << " MB when it started it)";
        EXPECT_EQ(folder.entries(), before) << "a file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UntrustedSize, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
