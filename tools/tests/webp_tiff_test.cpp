// WebP and TIFF photos, WebP pictures and the JPEG chroma flag. A photo in
// another format must crop to just what its PNG twin (the same pixels)
// crops to, so the tool's colour path needs no model here; the files are
// written and read with libwebp, libtiff and TurboJPEG directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr int kWidth = 64, kHeight = 48;

// Smooth colour (or grey) with some detail, odd values included.
Picture photo(bool grey) {
    Picture picture{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int r = 20 + x * 3 + (y % 3), g = 30 + y * 4, b = 200 - x - y;
            if (grey) {
                const uint8_t v = static_cast<uint8_t>((r + g + b) / 3);
                picture.rgb.insert(picture.rgb.end(), {v, v, v});
            } else {
                picture.rgb.insert(
                    picture.rgb.end(),
                    {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
            }
        }
    }
    return picture;
}

// An uncompressed TIFF of `picture` in `bits` (8 or 16) a sample, RGB or
// (grey, from the red samples) one sample a pixel. A 16-bit sample holds
// the 8-bit value v times 257 plus up to `low` (never past v's high byte):
// rounded or cut to 8 bits it is v again, while a reader that took its low
// byte, or its bytes swapped, would be off.
void writeTiff(const std::string& path, const Picture& picture, int bits, bool grey, int low) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const int samples = grey ? 1 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * samples * bits / 8);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            for (int s = 0; s < samples; ++s) {
                const int value = picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3 + s];
                const size_t at = static_cast<size_t>(x) * samples + s;
                if (bits == 8) {
                    row[at] = static_cast<uint8_t>(value);
                } else {
                    const uint16_t wide =
                        static_cast<uint16_t>(value * 257 + std::min(low, 255 - value));
                    std::memcpy(&row[at * 2], &wide, 2);  // the machine's order, as libtiff writes
                }
            }
        }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(tiff);
}

void writeLosslessWebp(const std::string& path, const Picture& picture) {
    uint8_t* webp = nullptr;
    const size_t size = WebPEncodeLosslessRGB(picture.rgb.data(), picture.width, picture.height,
                                              picture.width * 3, &webp);
    ASSERT_GT(size, 0u);
    writeBytes(path, std::vector<uint8_t>(webp, webp + size));
    WebPFree(webp);
}

// A WebP read back with libwebp; `lossless` says which coding it used.
bool readWebp(const std::string& path, Picture* picture, bool* lossless) {
    const std::vector<uint8_t> bytes = readBytes(path);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return false;
    *lossless = features.format == 2;
    picture->width = features.width;
    picture->height = features.height;
    picture->rgb.resize(static_cast<size_t>(features.width) * features.height * 3);
    return WebPDecodeRGBInto(bytes.data(), bytes.size(), picture->rgb.data(), picture->rgb.size(),
                             features.width * 3) != nullptr;
}

std::vector<std::string> crop(const std::string& in, const std::string& out,
                              std::vector<std::string> extra = {}) {
    // Shrunk and turned a little, so every input pixel shapes the output.
    std::vector<std::string> args = {"crop",   "--in",   in,
                                     "--out",  out,      "--out-size",
                                     "48x32",  "--rect", "8,6,48,36@10:0,0,48,32",
                                     "--force"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The largest difference of any sample of two pictures of one size.
int largestDifference(const Picture& a, const Picture& b) {
    int most = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) most = std::max(most, std::abs(a.rgb[i] - b.rgb[i]));
    return most;
}

struct PhotoCase {
    const char* name;
    bool grey;
    std::function<void(const std::string&, const Picture&)> write;
};

TEST(PhotoFormats, WebpAndTiffCropAsTheirPngTwin) {
    const PhotoCase cases[] = {
        {"rgb8.tif", false,
         [](const std::string& p, const Picture& s) { writeTiff(p, s, 8, false, 0); }},
        {"rgb16.tif", false,
         [](const std::string& p, const Picture& s) { writeTiff(p, s, 16, false, 100); }},
        {"grey8.tif", true,
         [](const std::string& p, const Picture& s) { writeTiff(p, s, 8, true, 0); }},
        {"grey16.tif", true,
         [](const std::string& p, const Picture& s) { writeTiff(p, s, 16, true, 100); }},
        {"lossless.webp", false, writeLosslessWebp},
    };
    for (const PhotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Picture source = photo(c.grey);
        writePng(folder.file("twin.png"), source);
        c.write(folder.file(c.name), source);
        ToolRun run = runTool(crop("twin.png", "twin-out.png"), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        run = runTool(crop(c.name, "out.png"), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Picture twin, out;
        ASSERT_TRUE(readPng(folder.file("twin-out.png"), &twin));
        ASSERT_TRUE(readPng(folder.file("out.png"), &out));
        // The same pixels in: the same crop out.
        EXPECT_EQ(largestDifference(twin, out), 0);
    }
}

// A folder's WebP and TIFF photos are photos of its batch like its PNGs.
TEST(PhotoFormats, AFolderBatchTakesWebpAndTiff) {
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    const Picture source = photo(false);
    writeTiff(folder.file("in/a.tif"), source, 8, false, 0);
    writeTiff(folder.file("in/b.TIFF"), source, 8, false, 0);
    writeLosslessWebp(folder.file("in/c.webp"), source);
    writePng(folder.file("in/d.png"), source);
    const ToolRun run = runTool(crop("in", "o/{name}.png"), folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture png;
    ASSERT_TRUE(readPng(folder.file("o/d.png"), &png));
    for (const char* name : {"a", "b", "c"}) {
        Picture out;
        ASSERT_TRUE(readPng(folder.file(std::string("o/") + name + ".png"), &out)) << name;
        EXPECT_EQ(largestDifference(png, out), 0) << name;
    }
}

TEST(PhotoFormats, BrokenWebpAndTiffAreRefused) {
    TempFolder folder;
    writeTiff(folder.file("whole.tif"), photo(false), 8, false, 0);
    writeLosslessWebp(folder.file("whole.webp"), photo(false));
    for (const char* name : {"whole.tif", "whole.webp"}) {
        std::vector<uint8_t> bytes = readBytes(folder.file(name));
        bytes.resize(bytes.size() / 2);
        const std::string cut = std::string("cut") + (name + 5);
        writeBytes(folder.file(cut), bytes);
        const ToolRun run = runTool(crop(cut, "out.png"), folder.path());
        EXPECT_EQ(run.exitCode, 1) << cut;
        EXPECT_NE(run.err.find("'" + cut + "' is not a readable"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(name[6] == 't' ? "TIFF" : "WebP"), std::string::npos) << run.err;
    }
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"cut.tif", "cut.webp", "whole.tif", "whole.webp"}))
        << "a refused photo left an output";
}

TEST(WebpOutput, LossyByQualityLosslessAt100) {
    TempFolder folder;
    writePng(folder.file("in.png"), photo(false));
    ASSERT_EQ(runTool(crop("in.png", "out.png"), folder.path()).exitCode, 0);
    Picture reference;
    ASSERT_TRUE(readPng(folder.file("out.png"), &reference));
    struct Case {
        const char* quality;  // empty: not given
        bool lossless;
        int tolerance;  // the most any sample may differ from the PNG's
    };
    for (const Case& c : {Case{"", false, 48}, Case{"60", false, 48}, Case{"100", true, 0}}) {
        SCOPED_TRACE(std::string("--quality ") + c.quality);
        std::vector<std::string> extra;
        if (*c.quality) extra = {"--quality", c.quality};
        const ToolRun run = runTool(crop("in.png", "out.webp", extra), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.lossless ? "WebP, lossless" : "WebP, quality"), std::string::npos)
            << run.out;
        Picture webp;
        bool lossless = false;
        ASSERT_TRUE(readWebp(folder.file("out.webp"), &webp, &lossless)) << "not a WebP";
        ASSERT_EQ(webp.width, 48);
        ASSERT_EQ(webp.height, 32);
        EXPECT_EQ(lossless, c.lossless);
        EXPECT_LE(largestDifference(webp, reference), c.tolerance);
        // Lossy coding of a smooth picture stays close on the whole.
        double total = 0;
        for (size_t i = 0; i < webp.rgb.size(); ++i)
            total += std::abs(webp.rgb[i] - reference.rgb[i]);
        EXPECT_LE(total / webp.rgb.size(), c.lossless ? 0.0 : 4.0);
    }
}

TEST(JpegChroma, TheFlagSetsTheSampling) {
    TempFolder folder;
    writePng(folder.file("in.png"), photo(false));
    struct Case {
        std::vector<std::string> extra;
        int sampling;
    };
    for (const Case& c : {Case{{}, TJSAMP_420}, Case{{"--chroma", "420"}, TJSAMP_420},
                          Case{{"--chroma", "444"}, TJSAMP_444}}) {
        SCOPED_TRACE(c.extra.empty() ? "default" : c.extra[1]);
        const ToolRun run = runTool(crop("in.png", "out.jpg", c.extra), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<uint8_t> jpeg = readBytes(folder.file("out.jpg"));
        tjhandle decoder = tjInitDecompress();
        int width = 0, height = 0, sampling = -1, colorspace = 0;
        EXPECT_EQ(tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &sampling,
                                      &colorspace),
                  0);
        tjDestroy(decoder);
        EXPECT_EQ(sampling, c.sampling);
    }
    for (const std::vector<std::string>& wrong : {crop("in.png", "out.jpg", {"--chroma", "422"}),
                                                  crop("in.png", "out.png", {"--chroma", "444"})}) {
        const ToolRun run = runTool(wrong, folder.path());
        EXPECT_EQ(run.exitCode, 2) << wrong.back();
        EXPECT_NE(run.err.find("--chroma"), std::string::npos) << run.err;
    }
}

}  // namespace
