// Photos as a viewer shows them: a JPEG turned upright by its EXIF
// orientation before rectangles apply, and transparent PNG pixels laid over
// the background colour.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <png.h>

#include <cstring>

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

// A JPEG of the picture with an EXIF block (made with libexif) giving
// `orientation`, placed right after the start marker as cameras write it.
std::vector<uint8_t> jpegWithOrientation(const TempFolder& folder, int orientation) {
    writeJpeg(folder.file("plain.jpg"), quarters(), 95);
    std::vector<uint8_t> jpeg = readBytes(folder.file("plain.jpg"));
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
    exif_entry_unref(entry);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &data, &size);
    exif_data_unref(exif);
    std::vector<uint8_t> segment{0xFF, 0xE1, static_cast<uint8_t>((size + 2) >> 8),
                                 static_cast<uint8_t>((size + 2) & 0xFF)};
    segment.insert(segment.end(), data, data + size);
    free(data);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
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

}  // namespace
