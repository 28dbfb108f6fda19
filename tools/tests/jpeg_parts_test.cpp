// A fixed-rectangle batch decodes a JPEG only in the part its sources read:
// its crops are those of the whole picture decoded at the same scale, at
// the picture's corners and edges, at odd offsets, at every scale, with
// several rectangles, and its record gives the whole photo's size; an
// EXIF-turned JPEG is still cropped upright; a JPEG cut short inside the
// part fails, one cut short below it is cropped.
//
// The whole decode is made here with TurboJPEG (accurate DCT, as the tool
// decodes), turned upright where the EXIF block says, saved as a PNG and
// cropped by the same batch with the sources scaled as the tool scales
// them: the GPU then sees the same pixels either way, and the outputs may
// differ only by the texture coordinates' rounding in a smaller texture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Most a channel of a crop from the part may differ from the whole's: the
// same texels sampled at coordinates rounded in a texture of another size
// may land a level of luma and of each chroma apart after the filter, which
// the conversion to RGB turns into up to 3.
constexpr int kTolerance = 3;

// Gradients with fine detail over them, so that a part placed a pixel or an
// iMCU off, or cut too close to what the filters read, changes the crop.
Picture texture(int width, int height) {
    Picture picture{width, height, {}};
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 31) - 16;
            const int r = x * 255 / width + grain;
            const int g = y * 255 / height - grain;
            // Chroma changing fast everywhere (a few pixels a wave), so that
            // a chroma texel missing at a part's edge shows.
            const int b = static_cast<int>(128 + 50 * std::sin(x / 4.0) + 50 * std::cos(x / 5.0 + y / 6.0));
            for (const int c : {r, g, b}) {
                picture.rgb.push_back(static_cast<uint8_t>(std::min(255, std::max(0, c))));
            }
        }
    }
    return picture;
}

std::vector<uint8_t> encode(const Picture& picture, int subsampling) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, picture.rgb.data(), picture.width, picture.width * 3,
                                   picture.height, TJPF_RGB, &jpeg, &size, subsampling, 90,
                                   TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> bytes;
    if (!failed) bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed) throw std::runtime_error("cannot encode a JPEG");
    return bytes;
}

// The whole JPEG decoded at `eighths` / 8 of its size, as the tool decodes it.
Picture decodeWhole(const std::vector<uint8_t>& jpeg, int eighths) {
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    unsigned char* data = const_cast<unsigned char*>(jpeg.data());
    tjDecompressHeader3(decoder, data, jpeg.size(), &width, &height, &subsampling, &colorspace);
    const tjscalingfactor scale{eighths, 8};
    Picture picture{TJSCALED(width, scale), TJSCALED(height, scale), {}};
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    const int failed = tjDecompress2(decoder, data, jpeg.size(), picture.rgb.data(), picture.width,
                                     picture.width * 3, picture.height, TJPF_RGB,
                                     TJFLAG_ACCURATEDCT);
    tjDestroy(decoder);
    if (failed) throw std::runtime_error("cannot decode the JPEG");
    return picture;
}

// The picture as EXIF orientation 6 shows it: turned a quarter clockwise.
Picture turnedClockwise(const Picture& stored) {
    Picture shown{stored.height, stored.width, {}};
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const Color c = stored.at(y, stored.height - 1 - x);
            shown.rgb.insert(shown.rgb.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                               static_cast<uint8_t>(c.b)});
        }
    }
    return shown;
}

struct Rect {
    double x, y, width, height;
    const char* destination;  // "DX,DY,DW,DH"
};

std::string text(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

// The --rect arguments of the rectangles, their sources scaled by `scale`.
std::vector<std::string> rectArguments(const std::vector<Rect>& rects, double scale,
                                       const char* angle) {
    std::vector<std::string> args;
    for (const Rect& rect : rects) {
        args.push_back("--rect");
        args.push_back(text(rect.x * scale) + "," + text(rect.y * scale) + "," +
                       text(rect.width * scale) + "," + text(rect.height * scale) + angle + ":" +
                       rect.destination);
    }
    return args;
}

// Crops the one photo in `folder`/`in` with a batch into
// `folder`/out-`in`/photo.png, its record in `folder`/`in`.jsonl.
ToolRun cropBatch(const TempFolder& folder, const std::string& in,
                  const std::vector<std::string>& rects, const std::string& size,
                  Picture* out) {
    std::vector<std::string> args{"crop", "--in", in, "--out", "out-" + in + "/{name}.png",
                                  "--out-size", size, "--jobs", "1", "--report", in + ".jsonl"};
    args.insert(args.end(), rects.begin(), rects.end());
    const ToolRun run = runTool(args, folder.path());
    if (run.exitCode == 0 && !readPng(folder.file("out-" + in + "/photo.png"), out)) {
        ADD_FAILURE() << "no output from " << in;
    }
    return run;
}

// The most any channel of two pictures of one size differs by.
int mostDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return 256;
    int most = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) most = std::max(most, std::abs(a.rgb[i] - b.rgb[i]));
    return most;
}

// The batch's crop of `jpeg` against the same crop of `whole`, its whole
// decode at `eighths` as shown (the JPEG's orientation applied). The record
// gives the whole photo's size as shown: 1001x759, or 759x1001 when `turned`.
void expectCropOfWhole(const std::vector<uint8_t>& jpeg, const Picture& whole, int eighths,
                       const std::vector<Rect>& rects, const std::string& size,
                       const char* angle = "", bool turned = false) {
    TempFolder folder;
    mkdir(folder.file("jpg").c_str(), 0755);
    mkdir(folder.file("png").c_str(), 0755);
    writeBytes(folder.file("jpg/photo.jpg"), jpeg);
    writePng(folder.file("png/photo.png"), whole);
    Picture fromPart, fromWhole;
    const ToolRun part = cropBatch(folder, "jpg", rectArguments(rects, 1, angle), size, &fromPart);
    ASSERT_EQ(part.exitCode, 0) << part.err;
    const std::string record = readText(folder.file("jpg.jsonl"));
    EXPECT_NE(record.find(turned ? "\"width\":759,\"height\":1001"
                                 : "\"width\":1001,\"height\":759"),
              std::string::npos)
        << record;
    const ToolRun reference =
        cropBatch(folder, "png", rectArguments(rects, eighths / 8.0, angle), size, &fromWhole);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    EXPECT_LE(mostDifference(fromPart, fromWhole), kTolerance);
}

}  // namespace

TEST(JpegParts, CropsAreThoseOfTheWholeDecode) {
    // 1001x759: odd sides, so a part that ends at the picture's right or
    // bottom edge ends on an odd side the NV21 frame pads.
    const Picture picture = texture(1001, 759);
    const std::vector<uint8_t> jpeg420 = encode(picture, TJSAMP_420);
    const std::vector<uint8_t> jpeg444 = encode(picture, TJSAMP_444);
    struct Case {
        const char* name;
        bool subsampled;  // 4:2:0 (16-pixel iMCUs), else 4:4:4 (8)
        int eighths;      // the scale the tool picks for these rectangles
        std::vector<Rect> rects;
        const char* size;
        const char* angle;
    };
    const Case cases[] = {
        {"top left corner", true, 3, {{0, 0, 200, 160, "0,0,64,48"}}, "64x48", ""},
        {"bottom right corner", true, 3, {{801, 599, 200, 160, "0,0,64,48"}}, "64x48", ""},
        {"top edge, odd offset", true, 4, {{333, 0, 301, 97, "0,0,64,48"}}, "64x48", ""},
        {"left edge, odd offset", false, 4, {{0, 411, 97, 301, "0,0,48,64"}}, "48x64", ""},
        {"right edge at 1/8", true, 1, {{360, 101, 641, 480, "0,0,64,48"}}, "64x48", ""},
        {"bottom edge at 1/8, 4:4:4", false, 1, {{101, 279, 640, 480, "0,0,64,48"}}, "64x48", ""},
        // An even edge: the output's first pixels blend in the chroma texel
        // before it, which the part must hold.
        {"inside, whole scale, even edges", true, 8, {{518, 390, 63, 47, "0,0,64,48"}}, "64x48",
         ""},
        {"inside, whole scale, 4:4:4", false, 8, {{17, 13, 65, 49, "0,0,64,48"}}, "64x48", ""},
        {"two at the sides at 2/8", true, 2,
         {{0, 301, 250, 250, "0,0,32,32"}, {751, 17, 250, 250, "32,0,32,32"}}, "64x32", ""},
        {"three far apart at 3/8", false, 3,
         {{5, 7, 100, 100, "0,0,32,32"}, {480, 300, 100, 100, "32,0,32,32"},
          {901, 659, 100, 100, "64,0,32,32"}},
         "96x32", ""},
        {"turned", true, 3, {{400, 300, 240, 180, "0,0,64,48"}}, "64x48", "@30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCropOfWhole(c.subsampled ? jpeg420 : jpeg444,
                          decodeWhole(c.subsampled ? jpeg420 : jpeg444, c.eighths), c.eighths,
                          c.rects, c.size, c.angle);
    }
}

// Orientation 6 keeps the whole decode, turned upright before the
// rectangles apply: 759x1001 as shown.
TEST(JpegParts, AnExifTurnedJpegIsCroppedUpright) {
    const std::vector<uint8_t> stored = encode(texture(1001, 759), TJSAMP_420);
    const std::vector<uint8_t> jpeg = withExifOrientation(stored, 6);
    for (const int eighths : {3, 8}) {
        SCOPED_TRACE(std::to_string(eighths) + "/8");
        const std::vector<Rect> rects = {
            {eighths == 8 ? 695.0 : 559.0, 0, eighths == 8 ? 64.0 : 200.0,
             eighths == 8 ? 48.0 : 160.0, "0,0,64,48"}};
        expectCropOfWhole(jpeg, turnedClockwise(decodeWhole(stored, eighths)), eighths, rects,
                          "64x48", "", true);
    }
}

// A JPEG cut short below every source's rows has all the part in it: it is
// cropped as the whole would be. Cut short above their last row it fails as
// a whole decode of it does.
TEST(JpegParts, ACutShortJpegFailsOnlyWhereThePartIsMissing) {
    const Picture picture = texture(1001, 759);
    const std::vector<uint8_t> jpeg = encode(picture, TJSAMP_420);
    // The texture spreads the bytes evenly over the rows: two thirds of
    // them hold the top half with room to spare, and not the bottom rows.
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3);
    expectCropOfWhole(cut, decodeWhole(jpeg, 3), 3, {{101, 40, 200, 160, "0,0,64,48"}}, "64x48");

    TempFolder folder;
    mkdir(folder.file("jpg").c_str(), 0755);
    writeBytes(folder.file("jpg/photo.jpg"), cut);
    Picture out;
    const ToolRun run = cropBatch(
        folder, "jpg", rectArguments({{101, 580, 200, 160, "0,0,64,48"}}, 1, ""), "64x48", &out);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("is not a readable JPEG (truncated or corrupt): "),
              std::string::npos)
        << run.err;
}
