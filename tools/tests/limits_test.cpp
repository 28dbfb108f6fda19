// Inputs that cost far more than their files: a 33 KB PNG and a 128-byte
// arithmetic-coded JPEG that decode to 16384x16384, a small progressive JPEG
// of 3000 scans, a batch asked for more workers than its address space
// holds, and a landmark model with one split index out of its table. Each
// ends in a clear message, never a signal. The address-space cases run
// under 3 GiB (RLIMIT_AS), the limit a photographer's small machine or a
// container sets; AddressSanitizer's shadow memory takes no such limit, so
// they are skipped there.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cstdio>
// (after stdio: libjpeg's header uses FILE)
#include <jpeglib.h>

#include <cstdlib>
#include <stdexcept>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr size_t kThreeGiB = size_t{3} << 30;
constexpr int kSide = 16384;
constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr char kModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

bool exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_ADDRESS_LIMIT() \
    GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit"
#else
#define SKIP_WITHOUT_ADDRESS_LIMIT() \
    if (VIZCROP_TOOL_EMULATED) GTEST_SKIP() << "an emulator takes no address-space limit"
#endif

// A black 16384x16384 PNG of one bit a pixel, deflated as far as zlib goes.
void writeHugePng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kSide, kSide, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(kSide / 8, 0);
    for (int y = 0; y < kSide; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A black 16384x16384 greyscale JPEG, arithmetic-coded: about 128 bytes.
void writeHugeArithmeticJpeg(const std::string& path) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, file);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.arith_code = TRUE;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(kSide, 0);
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
}

Picture pattern(int width, int height, int seed) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(x * 3 + seed),
                                                   static_cast<uint8_t>(y * 5 + seed),
                                                   static_cast<uint8_t>(seed * 7)});
        }
    }
    return picture;
}

// Under 3 GiB, a photo whose decode and crop would not fit is refused with
// its size before it is decoded: alone (decoded before the GPU is set up)
// and in a batch (after), with faces or fixed rectangles. The batch's other
// photo is still cropped. A batch's fixed rectangle in the JPEG's corner
// decodes that part alone, whose size is what is checked: it is cropped.
TEST(Limits, APhotoTooBigForTheAddressSpaceIsRefusedByItsSize) {
    SKIP_WITHOUT_ADDRESS_LIMIT();
    TempFolder folder;
    writeHugePng(folder.file("huge.png"));
    writeHugeArithmeticJpeg(folder.file("huge.jpg"));
    writePng(folder.file("small.png"), pattern(64, 64, 9));
    const std::vector<std::string> modes[] = {
        {"--faces"}, {"--rect", "0,0,64,64:0,0,64,64"}, {"--faces", "--preview", ""}};
    RunSetup setup;
    setup.addressSpace = kThreeGiB;
    for (const char* photo : {"huge.png", "huge.jpg"}) {
        for (const std::vector<std::string>& mode : modes) {
            for (const bool batch : {false, true}) {
                std::vector<std::string> args{"crop", "--in", photo};
                if (batch) args.insert(args.end(), {"--in", "small.png"});
                args.insert(args.end(), {"--out", batch ? "out-{n}.png" : "out.png", "--out-size",
                                         "64x64", "--force"});
                args.insert(args.end(), mode.begin(), mode.end());
                // (a preview's name holds {n} in a batch only)
                if (args.back().empty()) args.back() = batch ? "p-{n}.png" : "p.png";
                SCOPED_TRACE(std::string(photo) + (batch ? " in a batch " : " alone ") + mode[0]);
                const ToolRun run = runTool(args, folder.path(), setup);
                if (batch && mode[0] == "--rect" && std::string(photo) == "huge.jpg") {
                    EXPECT_EQ(run.exitCode, 0) << run.err;
                    Picture out;
                    EXPECT_TRUE(readPng(folder.file("out-1.png"), &out));
                    continue;
                }
                const std::string kind = std::string(photo).find(".png") != std::string::npos
                                             ? "a PNG" : "a JPEG";
                // A --faces batch searches a JPEG on a decode of its eighths
                // near the search's size: 1/8 of this one, 2048x2048, fits.
                if (batch && kind == "a JPEG" && mode[0] == "--faces") {
                    EXPECT_NE(run.err.find("vizcrop: no face in huge.jpg"), std::string::npos)
                        << run.err;
                    EXPECT_EQ(run.exitCode, 4) << run.err;
                    continue;
                }
                EXPECT_NE(run.err.find("'" + std::string(photo) + "' is " + kind +
                                       " of 16384x16384: decoding and cropping it takes about "
                                       "2.7 GB, more than the "),
                          std::string::npos)
                    << run.err;
                if (!batch) {
                    EXPECT_EQ(run.exitCode, 1) << run.err;
                    continue;
                }
                // Fixed rectangles crop the small photo; --faces finds no face in it.
                EXPECT_EQ(run.exitCode, 7) << run.err;
                if (mode[0] == "--rect") {
                    Picture out;
                    EXPECT_TRUE(readPng(folder.file("out-2.png"), &out));
                }
            }
        }
    }
}

// TurboJPEG's limit of scans: a 1024x1024 progressive JPEG whose last scan
// is repeated 3000 times is refused as such, not decoded scan after scan.
TEST(Limits, AProgressiveJpegOfThousandsOfScansIsRefused) {
    TempFolder folder;
    const Picture flat{1024, 1024, std::vector<uint8_t>(1024 * 1024 * 3, 120)};
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(encoder, flat.rgb.data(), flat.width, flat.width * 3, flat.height,
                          TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE),
              0);
    const std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    // The last start-of-scan marker, and the end of the picture.
    size_t lastScan = 0;
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) lastScan = i;
    }
    ASSERT_GT(lastScan, 0u);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
    std::vector<uint8_t> scans(bytes.begin(), bytes.end() - 2);
    for (int i = 1; i < 3000; ++i) {
        scans.insert(scans.end(), bytes.begin() + lastScan, bytes.end() - 2);
    }
    scans.insert(scans.end(), {0xFF, 0xD9});
    writeBytes(folder.file("scans.jpg"), scans);
    for (const char* jobs : {"1", "2"}) {
        const ToolRun run = runTool({"crop", "--in", "scans.jpg", "--out", "out.png", "--out-size",
                                     "64x64", "--rect", "0,0,64,64:0,0,64,64", "--jobs", jobs},
                                    folder.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("'scans.jpg' is not a JPEG vizcrop reads: Progressive JPEG image "
                               "has more than 500 scans"),
                  std::string::npos)
            << run.err;
    }
}

// More workers than 3 GiB holds, on 64 small photos: the batch is cut down
// with a warning (or a worker that cannot start is reported) and every
// photo is cropped, never a crash (before, an abort from LLVM or Mesa).
TEST(Limits, WorkersBeyondTheAddressSpaceAreCutDown) {
    SKIP_WITHOUT_ADDRESS_LIMIT();
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    mkdir(folder.file("out").c_str(), 0755);
    for (int i = 0; i < 64; ++i) {
        writePng(folder.file("in/p" + std::to_string(100 + i) + ".png"), pattern(96, 64, i));
    }
    RunSetup setup;
    setup.addressSpace = kThreeGiB;
    // Fifteen llvmpipe threads, as on a 15-core machine, whatever this one
    // has: 3 GiB then holds about five workers.
    struct Threads {
        const char* was = std::getenv("LP_NUM_THREADS");
        const std::string kept = was ? was : "";
        Threads() { setenv("LP_NUM_THREADS", "15", 1); }
        ~Threads() { was ? setenv("LP_NUM_THREADS", kept.c_str(), 1) : unsetenv("LP_NUM_THREADS"); }
    } fifteen;
    for (const char* jobs : {"12", "32"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const ToolRun run = runTool({"crop", "--in", "in", "--out", "out/{name}.png", "--out-size",
                                     "32x32", "--rect", "0,0,64,64:0,0,32,32", "--jobs", jobs,
                                     "--force"},
                                    folder.path(), setup);
        // Never a crash. The workers' budget is llvmpipe's; a driver whose
        // contexts grow more as they draw (softpipe) may still leave a photo
        // without room, and that photo alone fails, saying so.
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 7) << run.exitCode << "\n" << run.err;
        EXPECT_NE(run.out.find("64 photos processed in "), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("vizcrop: warning: " + std::string(jobs) + " workers cut down to "),
                  std::string::npos)
            << run.err;
        size_t failures = 0;
        for (size_t at = run.err.find("vizcrop: error: "); at != std::string::npos;
             at = run.err.find("vizcrop: error: ", at + 1)) {
            ++failures;
            const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
            EXPECT_NE(line.find("of address space left for it (ulimit -v)"), std::string::npos)
                << line;
        }
        EXPECT_EQ(run.exitCode == 0, failures == 0) << run.err;
        EXPECT_LT(failures, 32u) << "most photos failed";
        if (run.exitCode == 0) {
            EXPECT_NE(run.out.find(": 0 failures\n"), std::string::npos) << run.out;
        }
        for (int i = 0; i < 64; i += 9) {
            const std::string name = "in/p" + std::to_string(100 + i) + ".png:";
            if (run.err.find(name) != std::string::npos) continue;
            Picture out;
            EXPECT_TRUE(readPng(folder.file("out/p" + std::to_string(100 + i) + ".png"), &out)) << i;
        }
    }
}

// dlib's serialised integers: a byte of length (and sign, 0x80), then the
// bytes, least first.
size_t skipInteger(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 1 + (bytes.at(at) & 0x0F);
}

// The landmark model with its first tree's first split reading feature pixel
// 2147483647 of 500: refused as corrupt, the file named, exit 1.
TEST(Limits, ALandmarkModelWithASplitOutsideItsTableIsRefused) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    if (!exists(kModel)) GTEST_SKIP() << kModel << " is missing: apt-get install libdlib-data";
    if (!exists(kAstronaut)) GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage";
    TempFolder folder;
    std::vector<uint8_t> model = readBytes(kModel);
    // Version; the mean shape's rows and columns, and its values (each a
    // mantissa and an exponent); the cascade's levels, the first level's
    // trees and the first tree's splits; then the first split's first index.
    size_t at = skipInteger(model, 0);
    const int values = model.at(at + 1);  // 136, stored negated in one byte
    at = skipInteger(model, skipInteger(model, at));
    for (int i = 0; i < 2 * values; ++i) at = skipInteger(model, at);
    for (int i = 0; i < 3; ++i) at = skipInteger(model, at);
    ASSERT_EQ(model.at(at), 1) << "the first split's index is not one byte long";
    model.erase(model.begin() + at, model.begin() + at + 2);
    model.insert(model.begin() + at, {0x04, 0xFF, 0xFF, 0xFF, 0x7F});
    writeBytes(folder.file("corrupt.dat"), model);
    model.clear();
    for (const bool batch : {false, true}) {
        std::vector<std::string> args{"crop", "--in", kAstronaut};
        if (batch) args.insert(args.end(), {"--in", kAstronaut});
        args.insert(args.end(), {"--out", batch ? "out-{n}.png" : "out.png", "--out-size", "64x64", "--faces",
                                 "--align", "--landmarks", "corrupt.dat"});
        const ToolRun run = runTool(args, folder.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("--align: the face landmark model 'corrupt.dat' is corrupt: level 0, "
                               "tree 0, split 0 reads feature pixel 2147483647 of 500"),
                  std::string::npos)
            << run.err;
    }
}

}  // namespace
