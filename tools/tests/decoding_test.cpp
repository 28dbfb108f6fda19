// Photos as a viewer shows them: a JPEG turned upright by its EXIF
// orientation before rectangles apply, transparent PNG pixels laid over the
// background colour, 16-bit PNGs read as sRGB, and greyscale, CMYK and YCCK
// JPEGs in their colours.
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

const Color kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// 64x32, its quarters red, green (top) and blue, white (bottom).
Picture quarters() {
    Picture picture{64, 32, {}};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Color c = y < 16 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
            picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(c.r),
                                                   static_cast<uint8_t>(c.g),
                                                   static_cast<uint8_t>(c.b)});
        }
    }
    return picture;
}

// A JPEG of the picture with an EXIF block giving `orientation`.
std::vector<uint8_t> jpegWithOrientation(const TempFolder& folder, int orientation) {
    writeJpeg(folder.file("plain.jpg"), quarters(), 95);
    return withExifOrientation(readBytes(folder.file("plain.jpg")), orientation);
}

TEST(ExifOrientation, PhotosAreCroppedUpright) {
    struct Row {
        int orientation;
        Color topLeft, topRight, bottomLeft, bottomRight;  // as a viewer shows it
    };
    const Row rows[] = {
        {1, kRed, kGreen, kBlue, kWhite},   {2, kGreen, kRed, kWhite, kBlue},
        {3, kWhite, kBlue, kGreen, kRed},   {4, kBlue, kWhite, kRed, kGreen},
        {5, kRed, kBlue, kGreen, kWhite},   {6, kBlue, kRed, kWhite, kGreen},
        {7, kWhite, kGreen, kBlue, kRed},   {8, kGreen, kWhite, kRed, kBlue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("EXIF orientation " + std::to_string(row.orientation));
        TempFolder folder;
        writeBytes(folder.file("photo.jpg"), jpegWithOrientation(folder, row.orientation));
        // Upright, orientations 5 to 8 are 32 wide and 64 high.
        const bool turned = row.orientation >= 5;
        const int w = turned ? 32 : 64, h = turned ? 64 : 32;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::string whole = "0,0," + std::to_string(w) + "," + std::to_string(h);
        const ToolRun run = runTool({"crop", "--in", "photo.jpg", "--out", "out.png", "--out-size",
                                     size, "--rect", whole + ":" + whole},
                                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Picture out;
        ASSERT_TRUE(readPng(folder.file("out.png"), &out));
        const struct {
            const char* name;
            int x, y;
            Color expected;
        } corners[] = {{"top left", w / 4, h / 4, row.topLeft},
                       {"top right", 3 * w / 4, h / 4, row.topRight},
                       {"bottom left", w / 4, 3 * h / 4, row.bottomLeft},
                       {"bottom right", 3 * w / 4, 3 * h / 4, row.bottomRight}};
        for (const auto& corner : corners) {
            const Color seen = out.at(corner.x, corner.y);
            EXPECT_LE(maxDifference(seen, corner.expected), 40)
                << corner.name << " quarter is " << seen.r << "/" << seen.g << "/" << seen.b
                << ", expected " << corner.expected.r << "/" << corner.expected.g << "/"
                << corner.expected.b;
        }
    }
}

TEST(Transparency, LiesOverTheBackgroundColour) {
    TempFolder folder;
    // Left half transparent (green underneath, which must not show), right
    // half opaque red.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            rgba.insert(rgba.end(), {static_cast<uint8_t>(left ? 0 : 255),
                                     static_cast<uint8_t>(left ? 255 : 0), 0,
                                     static_cast<uint8_t>(left ? 0 : 255)});
        }
    }
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = 64;
    png.height = 48;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, folder.file("in.png").c_str(), 0, rgba.data(), 0,
                                        nullptr));
    const ToolRun run =
        runTool({"crop", "--in", "in.png", "--out", "out.png", "--out-size", "64x48", "--rect",
                 "0,0,64,48:0,0,64,48", "--background", "0xFF0000FF"},
                folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture out;
    ASSERT_TRUE(readPng(folder.file("out.png"), &out));
    const Color left = out.at(12, 24), right = out.at(52, 24);
    EXPECT_LE(maxDifference(left, kBlue), 16)
        << "a transparent pixel came out " << left.r << "/" << left.g << "/" << left.b
        << ", not the blue background";
    EXPECT_LE(maxDifference(right, kRed), 16) << "an opaque pixel changed";
}

// Crops the whole 64x32 `in` into out.png and returns it.
Picture cropWhole(const TempFolder& folder, const std::string& in) {
    const ToolRun run = runTool({"crop", "--in", in, "--out", "out.png", "--out-size", "64x32",
                                 "--rect", "0,0,64,32:0,0,64,32"},
                                folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Picture out;
    EXPECT_TRUE(readPng(folder.file("out.png"), &out)) << "no out.png";
    return out;
}

TEST(SixteenBitPng, IsReadAsSrgbWithoutAColourSpaceChunk) {
    // A 16-bit grey PNG written with libpng's own calls, which add no gAMA,
    // sRGB or iCCP chunk (its simplified writer would mark 16 bits linear).
    TempFolder folder;
    std::FILE* file = std::fopen(folder.file("in.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) FAIL() << "libpng failed to write the picture";
    png_init_io(png, file);
    png_set_IHDR(png, info, 64, 32, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 0x7878 is 120 of 255, the sRGB value a viewer shows; taken as linear
    // light it would be about 184.
    std::vector<uint8_t> row(64 * 2);
    for (size_t i = 0; i < row.size(); ++i) row[i] = 0x78;
    for (int y = 0; y < 32; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);

    const Picture out = cropWhole(folder, "in.png");
    ASSERT_EQ(out.width, 64);
    const Color seen = out.at(32, 16);
    EXPECT_LE(maxDifference(seen, {120, 120, 120}), 6)
        << "the grey came out " << seen.r << "/" << seen.g << "/" << seen.b << ", not 120";
}

// Inks of a picture's four quadrants (C, M, Y, K; 255 is full ink) and the
// colour each stands for: red, green, blue, and a grey made of black ink
// alone (64 of 255 black leaves 191).
struct Inks {
    uint8_t c, m, y, k;
};
const Inks kInks[4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 64}};
const Color kInkColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {191, 191, 191}};

// The quadrant's index at (x, y) of a 64x32 picture: top left, top right,
// bottom left, bottom right.
int quadrant(int x, int y) { return (y < 16 ? 0 : 2) + (x < 32 ? 0 : 1); }

// 64x32 CMYK samples of the quadrants, inverted (255 for no ink) as
// Adobe's programs store them when `inverted`.
std::vector<uint8_t> cmykSamples(bool inverted) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Inks& i = kInks[quadrant(x, y)];
            for (uint8_t v : {i.c, i.m, i.y, i.k}) {
                samples.push_back(static_cast<uint8_t>(inverted ? 255 - v : v));
            }
        }
    }
    return samples;
}

// A CMYK JPEG (no colour transform) through libjpeg, with or without the
// Adobe marker; TurboJPEG writes CMYK as YCCK only.
void writeCmykJpeg(const std::string& path, bool adobeMarker) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 64;
    cinfo.image_height = 32;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // With the marker, readers take the samples as inverted; without it, as
    // they are.
    std::vector<uint8_t> samples = cmykSamples(adobeMarker);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = samples.data() + static_cast<size_t>(cinfo.next_scanline) * 64 * 4;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    writeBytes(path, std::vector<uint8_t>(buffer, buffer + size));
    free(buffer);
}

// A YCCK JPEG through TurboJPEG, which marks it Adobe: the samples inverted.
void writeYcckJpeg(const std::string& path) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> samples = cmykSamples(true);
    const int failed = tjCompress2(encoder, samples.data(), 64, 64 * 4, 32, TJPF_CMYK, &jpeg,
                                   &size, TJSAMP_444, 95, TJFLAG_ACCURATEDCT);
    if (!failed) writeBytes(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed) throw std::runtime_error("cannot encode " + path);
}

// A greyscale JPEG of the quadrants at 40, 100, 160 and 220.
const int kGreys[4] = {40, 100, 160, 220};
void writeGreyJpeg(const std::string& path) {
    std::vector<uint8_t> grey;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) grey.push_back(static_cast<uint8_t>(kGreys[quadrant(x, y)]));
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, grey.data(), 64, 64, 32, TJPF_GRAY, &jpeg, &size,
                                   TJSAMP_GRAY, 95, TJFLAG_ACCURATEDCT);
    if (!failed) writeBytes(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed) throw std::runtime_error("cannot encode " + path);
}

TEST(JpegColourSpaces, AreDecodedToTheirColours) {
    const struct {
        const char* name;
        void (*write)(const std::string& path);
        bool grey;
    } rows[] = {
        {"YCCK, Adobe's inverted samples", writeYcckJpeg, false},
        {"CMYK, Adobe's inverted samples",
         [](const std::string& path) { writeCmykJpeg(path, true); }, false},
        {"CMYK without the Adobe marker",
         [](const std::string& path) { writeCmykJpeg(path, false); }, false},
        {"greyscale", writeGreyJpeg, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        row.write(folder.file("in.jpg"));
        const Picture out = cropWhole(folder, "in.jpg");
        if (out.width != 64) continue;
        for (int q = 0; q < 4; ++q) {
            const int x = q % 2 ? 48 : 16, y = q < 2 ? 8 : 24;
            const Color expected =
                row.grey ? Color{kGreys[q], kGreys[q], kGreys[q]} : kInkColours[q];
            const Color seen = out.at(x, y);
            // The colours pass through 4:2:0 on their way to the GPU and
            // back, as in the orientation test above.
            EXPECT_LE(maxDifference(seen, expected), 40)
                << "quadrant " << q << " came out " << seen.r << "/" << seen.g << "/" << seen.b
                << ", expected " << expected.r << "/" << expected.g << "/" << expected.b;
        }
    }
}

}  // namespace
