// The formats by name: .png and .jpg/.jpeg pictures of the first frame,
// .yuv/.nv21 raw NV21 and .y4m Y4M streams of every frame; and Y4M and raw
// frames read from a file or standard input.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Runs the tool on three flat frames, or on one picture, and judges the result by sampling plane
// centres or checking the file's type and size. The stream builders encode the same kFrames as Y4M
// and NV21, crop() supplies the command line that halves them to 32x24, and the centre readers
// turn the output back into Yuv values for expectFrame. The tests and helpers repeat these sizes
// as plain numbers, so a change here must be carried into the crop rectangle, the --in-size flag
// and the byte offsets.
constexpr int kWidth = 64, kHeight = 48;

struct Yuv {
    int y, u, v;
};
// Flat frames of distinct colours, so a lost, repeated or swapped frame or
// plane shows.
const Yuv kFrames[] = {{60, 100, 170}, {150, 180, 90}, {220, 120, 140}};

// A Y4M stream of flat 4:2:0 frames; `colour` is its C tag ("" for none).
std::string y4mStream(const std::string& colour, int width = kWidth, int height = kHeight) {
    // The uncommon rate 30000:1001 is compared literally in the Y4M output test, so a rate that is
    // dropped or rounded on the way shows there.
    std::string text = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                       " F30000:1001 Ip A1:1" + (colour.empty() ? "" : " C" + colour) + "\n";
    for (const Yuv& c : kFrames) {
        text += "FRAME\n";
        text.append(static_cast<size_t>(width) * height, static_cast<char>(c.y));
        // Halving by integer division is right only for even sizes. At 64x48 a frame is 3072 luma
        // bytes, then 768 of U and 768 of V.
        text.append(static_cast<size_t>(width / 2) * (height / 2), static_cast<char>(c.u));
        text.append(static_cast<size_t>(width / 2) * (height / 2), static_cast<char>(c.v));
    }
    return text;
}

// The same frames as raw NV21 (V before U).
std::vector<uint8_t> nv21Stream() {
    std::vector<uint8_t> bytes;
    for (const Yuv& c : kFrames) {
        bytes.insert(bytes.end(), kWidth * kHeight, static_cast<uint8_t>(c.y));
        // One pair serves a 2x2 block of pixels, so 64x48 gives 768 pairs, or 1536 bytes.
        for (int i = 0; i < kWidth * kHeight / 4; ++i) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(c.v), static_cast<uint8_t>(c.u)});
        }
    }
    return bytes;
}

// The centre sample of each plane of a flat NV21 frame of the output size.
Yuv centreOfNv21(const uint8_t* frame, int width, int height) {
    const uint8_t* vu = frame + width * height;
    // A chroma row holds width / 2 pairs and so is width bytes long, with height / 2 rows in all.
    // For 32x24 this is 6 * 32 + 16 = 208. The width must be a multiple of 4, or the index lands
    // on a U byte and the two planes are read swapped.
    const size_t pair = (height / 4) * width + width / 2;
    return {frame[(height / 2) * width + width / 2], vu[pair + 1], vu[pair]};
}

// The tolerance of 3 absorbs rounding in scaling and conversion. It stays far below the smallest
// gap between two frames, or between U and V of one frame, which is 20, so a mix-up cannot pass.
void expectFrame(Yuv seen, Yuv expected, const std::string& what) {
    EXPECT_NEAR(seen.y, expected.y, 3) << what << ": luma";
    EXPECT_NEAR(seen.u, expected.u, 3) << what << ": U";
    EXPECT_NEAR(seen.v, expected.v, 3) << what << ": V";
}

// Output 32x24: the whole input scaled to half.
std::vector<std::string> crop(const std::string& in, const std::string& out,
                              std::vector<std::string> more = {}) {
    std::vector<std::string> args{"crop",       "--in",  in,     "--out", out,
                                  "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Reads frames of a Y4M file written by the tool into NV21-like centres.
std::vector<Yuv> y4mCentres(const std::string& stream, std::string* header) {
    std::vector<Yuv> centres;
    // Without a newline, end is npos and end + 1 wraps to 0, so the loop starts at the first byte
    // and reports the missing FRAME line there. An empty stream adds no failure here and returns
    // no centres, which the caller's checks on header and count must catch.
    const size_t end = stream.find('\n');
    *header = stream.substr(0, end);
    constexpr int w = 32, h = 24;
    const size_t frameBytes = w * h * 3 / 2;
    for (size_t at = end + 1; at < stream.size();) {
        if (stream.compare(at, 6, "FRAME\n") != 0) {
            ADD_FAILURE() << "no FRAME line at byte " << at;
            break;
        }
        at += 6;
        // This has to come before the plane pointers are used, since the samples below are read
        // without further checks.
        if (at + frameBytes > stream.size()) {
            ADD_FAILURE() << "the last frame is cut short";
            break;
        }
        const auto* y = reinterpret_cast<const uint8_t*>(stream.data() + at);
        const uint8_t* u = y + w * h;
        const uint8_t* v = u + w * h / 4;
        // The chroma planes are separate here and w / 2 wide, so the index is 6 * 16 + 8 = 104,
        // unlike the interleaved one in centreOfNv21.
        const size_t c = (h / 4) * (w / 2) + w / 4;
        centres.push_back({y[(h / 2) * w + w / 2], u[c], v[c]});
        at += frameBytes;
    }
    return centres;
}

TEST(InputFormats, Y4mColourSpacesOfFourTwoZeroAreRead) {
    for (const char* colour : {"", "420jpeg", "420", "420mpeg2", "420paldv"}) {
        SCOPED_TRACE(std::string("C") + colour);
        TempFolder folder;
        writeText(folder.file("in.y4m"), y4mStream(colour));
        const ToolRun run = runTool(crop("in.y4m", "out.yuv"), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> out = readBytes(folder.file("out.yuv"));
        // Three frames of 1152 bytes make 3456. It is an ASSERT because the loop below reads at
        // fixed offsets and would run past a shorter buffer.
        ASSERT_EQ(out.size(), std::size(kFrames) * 32 * 24 * 3 / 2);
        for (size_t i = 0; i < std::size(kFrames); ++i) {
            expectFrame(centreOfNv21(out.data() + i * 32 * 24 * 3 / 2, 32, 24), kFrames[i],
                        "frame " + std::to_string(i));
        }
    }
}

TEST(InputFormats, StandardInputTakesY4mAndRaw) {
    struct Row {
        const char* name;
        bool y4m;
        std::vector<std::string> flags;
    };
    // Raw NV21 has no header, so its size must come from --in-size, while Y4M carries its own.
    const Row rows[] = {{"y4m", true, {}}, {"raw", false, {"--in-size", "64x48"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder, feed;
        if (row.y4m) {
            writeText(feed.file("stdin"), y4mStream("420jpeg"));
        } else {
            writeBytes(feed.file("stdin"), nv21Stream());
        }
        const ToolRun run = runTool(crop("-", "out.yuv", row.flags), folder.path(),
                                    feed.file("stdin"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("3 frames processed"), std::string::npos) << run.out;
        const std::vector<uint8_t> out = readBytes(folder.file("out.yuv"));
        ASSERT_EQ(out.size(), std::size(kFrames) * 32 * 24 * 3 / 2);
        // The last frame starts at byte 2304 and matches only if the whole input was read in
        // order.
        expectFrame(centreOfNv21(out.data() + 2 * 32 * 24 * 3 / 2, 32, 24), kFrames[2],
                    "last frame");
    }
}

TEST(OutputFormats, Y4mHoldsEveryFramePlanar) {
    for (const char* out : {"out.y4m", "-"}) {
        SCOPED_TRACE(out);
        TempFolder folder;
        writeText(folder.file("in.y4m"), y4mStream("420"));
        const ToolRun run =
            runTool(crop("in.y4m", out, {"--out-format", "y4m"}), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // On standard output the stream must stand alone: a message before it would spoil the
        // header, and one after it would fail the FRAME check.
        const std::string stream =
            std::string(out) == "-" ? run.out : readText(folder.file("out.y4m"));
        std::string header;
        const std::vector<Yuv> centres = y4mCentres(stream, &header);
        EXPECT_EQ(header, "YUV4MPEG2 W32 H24 F30000:1001 Ip A1:1 C420jpeg")
            << "the size or the input's frame rate is not in the header";
        ASSERT_EQ(centres.size(), std::size(kFrames));
        for (size_t i = 0; i < centres.size(); ++i) {
            expectFrame(centres[i], kFrames[i], "frame " + std::to_string(i));
        }
    }
}

bool isJpeg(const std::vector<uint8_t>& bytes, int* width, int* height) {
    tjhandle decoder = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    // Only the header is parsed, so this shows the type and size but not that the image data
    // decodes. Width and height are left alone when there are too few bytes to try.
    const bool ok = bytes.size() > 3 &&
                    tjDecompressHeader3(decoder, const_cast<uint8_t*>(bytes.data()), bytes.size(),
                                        width, height, &subsampling, &colorspace) == 0;
    tjDestroy(decoder);
    return ok;
}

TEST(OutputFormats, PicturesAreWhatTheirNamesSay) {
    TempFolder folder;
    writePng(folder.file("in.png"), Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, 200)});
    // The upper-case ending checks that case does not matter when the format is taken from the
    // name.
    for (const char* name : {"a.PNG", "b.jpg", "c.jpeg", "d.nv21"}) {
        const ToolRun run = runTool(crop("in.png", name), folder.path());
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
    }
    Picture png;
    EXPECT_TRUE(readPng(folder.file("a.PNG"), &png)) << "a.PNG is not a PNG";
    for (const char* name : {"b.jpg", "c.jpeg"}) {
        int width = 0, height = 0;
        EXPECT_TRUE(isJpeg(readBytes(folder.file(name)), &width, &height))
            << name << " is not a JPEG";
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 24);
    }
    EXPECT_EQ(readBytes(folder.file("d.nv21")).size(), 32u * 24 * 3 / 2);
}

TEST(OutputFormats, JpegQualityIsUsed) {
    TempFolder folder;
    // Noise, which a low quality shrinks much more than a high one.
    Picture noise{64, 48, {}};
    // A fixed seed repeats the same noise on every run with the same C library, which keeps the
    // size comparison stable.
    srand(7);
    for (int i = 0; i < 64 * 48 * 3; ++i) noise.rgb.push_back(static_cast<uint8_t>(rand()));
    writePng(folder.file("in.png"), noise);
    for (const char* quality : {"10", "100"}) {
        // The crop is one to one instead of using crop(), because halving the picture would
        // average the noise away before it is encoded.
        const ToolRun run =
            runTool({"crop", "--in", "in.png", "--out", std::string("q") + quality + ".jpg",
                     "--out-size", "64x48", "--rect", "0,0,64,48:0,0,64,48", "--quality", quality},
                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_LT(readBytes(folder.file("q10.jpg")).size() * 2,
              readBytes(folder.file("q100.jpg")).size())
        << "--quality 10 gave a file not much smaller than --quality 100";
}

}  // namespace
