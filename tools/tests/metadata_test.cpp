// What pictures keep of the photo they are cropped from: its EXIF tags
// (orientation 1, no thumbnail, the picture's own size) and its colour
// profile, in JPEG and PNG outputs, and none of it with --strip. Tags are
// written into the photos and read back with exiftool, as a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Stores `value` big-endian, the byte order of ICC files: 0x02100000 at 8 puts 02 10 00 00 into
// bytes 8 to 11. The vector must already reach `at` + 4, since nothing here grows it.
void put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A small but well-formed ICC v2 display profile: its header, a 'desc' tag
// with `description`, and an unknown tag of `padding` bytes that makes it
// as large as a test needs.
std::vector<uint8_t> iccProfile(const std::string& description, size_t padding) {
    // Signature, reserved bytes and length take 12, then come the text and its NUL, then the empty
    // Unicode and Macintosh forms that a v2 description must still have room for. "Scanner
    // profile" (15 characters) gives 106 bytes, which the loop below rounds up to 108.
    std::vector<uint8_t> desc(12 + description.size() + 1 + 4 + 4 + 2 + 1 + 67, 0);
    std::memcpy(desc.data(), "desc", 4);
    // The length counts the closing NUL, which the zero fill has already supplied.
    put32(&desc, 8, static_cast<uint32_t>(description.size() + 1));
    std::memcpy(desc.data() + 12, description.data(), description.size());
    while (desc.size() % 4) desc.push_back(0);
    // The tag table follows the 128-byte header: a count, then 12 bytes for each of two tags, so
    // the description starts at 156. With its 108 bytes the second tag starts at 264, still a
    // multiple of four.
    const size_t table = 128, descAt = table + 4 + 2 * 12, padAt = descAt + desc.size();
    std::vector<uint8_t> icc(padAt + 8 + padding, 0);
    // The header states the size of the whole profile, so this has to follow the final sizing of
    // `icc`.
    put32(&icc, 0, static_cast<uint32_t>(icc.size()));
    put32(&icc, 8, 0x02100000);
    std::memcpy(&icc[12], "mntrRGB XYZ ", 12);
    std::memcpy(&icc[36], "acsp", 4);
    put32(&icc, 68, 0x0000F6D6);  // D50
    put32(&icc, 72, 0x00010000);
    put32(&icc, 76, 0x0000D32D);
    // The count of tags, then for each its signature, its offset from the start of the profile and
    // its size.
    put32(&icc, table, 2);
    std::memcpy(&icc[table + 4], "desc", 4);
    put32(&icc, table + 8, static_cast<uint32_t>(descAt));
    put32(&icc, table + 12, static_cast<uint32_t>(desc.size()));
    std::memcpy(&icc[table + 16], "zzzz", 4);
    put32(&icc, table + 20, static_cast<uint32_t>(padAt));
    // The 8 are the tag's own type signature and four reserved bytes, so even a padding of 0
    // leaves a complete tag.
    put32(&icc, table + 24, static_cast<uint32_t>(8 + padding));
    std::copy(desc.begin(), desc.end(), icc.begin() + descAt);
    std::memcpy(&icc[padAt], "zzzz", 4);
    // Varied bytes, not zeros, so that a piece lost or misplaced between JPEG segments shows when
    // the profiles are compared.
    for (size_t i = 0; i < padding; ++i) icc[padAt + 8 + i] = static_cast<uint8_t>(i * 7);
    return icc;
}

// Looks at this one path only, so an exiftool installed elsewhere counts as absent and the tests
// skip.
bool haveExiftool() {
    struct stat info;
    return stat("/usr/bin/exiftool", &info) == 0;
}

// Returns what the command prints, NUL bytes included, so it can carry a binary profile too. The
// exit status is dropped and a pipe that fails to open gives an empty string; callers that want
// error messages add 2>&1 themselves.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

// The tags exiftool reads from `path`, by their names, values as numbers.
std::map<std::string, std::string> tagsOf(const std::string& path) {
    // -S prints plain "Name: value" lines and -n leaves values unconverted, so an orientation
    // reads "6" and not a phrase. A tag the file lacks prints no line and so gets no entry in the
    // map.
    const std::string out = shell(
        "exiftool -S -n -Make -Artist -Copyright -DateTimeOriginal -Orientation "
        "-ExifImageWidth -ExifImageHeight -ThumbnailImage -ProfileDescription '" +
        path + "' 2>&1");
    std::map<std::string, std::string> tags;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a newline is still read.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const size_t colon = line.find(": ");
        // Splits at the first colon followed by a space, so "2026:05:17 09:41:07" stays whole. An
        // error message of that shape becomes an entry as well.
        if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
        at = end + 1;
    }
    return tags;
}

// Both what is written into the photos and what is expected back. The values are put between
// single quotes in a shell command, so none may contain one.
const std::map<std::string, std::string> kKept = {
    {"Make", "Kestrel Optics"},
    {"Artist", "A. Photographer"},
    {"Copyright", "(c) 2026 A. Photographer"},
    {"DateTimeOriginal", "2026:05:17 09:41:07"},
};

// Writes the kept tags, an orientation of 6 (turned a quarter clockwise),
// the profile and (for a JPEG) a thumbnail into `photo` with exiftool.
void tagPhoto(const TempFolder& folder, const std::string& photo, const std::string& profile,
              bool thumbnail) {
    // The cd lets the profile, the thumbnail and the photo be given by bare names. With -q a
    // success prints nothing, and -overwrite_original keeps exiftool from leaving a backup copy
    // beside the photo.
    std::string command = "cd '" + folder.path() + "' && exiftool -q -overwrite_original";
    for (const auto& tag : kKept) command += " '-" + tag.first + "=" + tag.second + "'";
    // "#=" writes the raw number 6, and "<=" takes the value from the named file.
    command += " -Orientation#=6 '-ICC_Profile<=" + profile + "'";
    // The caller must have written thumb.jpg into the folder first.
    if (thumbnail) command += " '-ThumbnailImage<=thumb.jpg'";
    command += " '" + photo + "' 2>&1";
    const std::string out = shell(command);
    // Any output counts as a failure. A failed ASSERT returns from this helper only, not from the
    // test that called it.
    ASSERT_EQ(out, "") << command;
    // Reads the tags back before any crop, so that a tag missing later is the tool's doing and not
    // a photo that never had it.
    const std::map<std::string, std::string> tags = tagsOf(folder.file(photo));
    ASSERT_EQ(tags.count("ProfileDescription"), 1u) << photo << " got no profile";
    ASSERT_EQ(tags.at("Orientation"), "6");
    ASSERT_EQ(tags.count("ThumbnailImage"), thumbnail ? 1u : 0u);
}

// 64x48 as stored; upright (orientation 6) it is 48x64.
Picture photoPicture() {
    // Red is four times the column (at most 252) and green five times the row (at most 235), so
    // neither wraps and each direction can be told from the colours.
    Picture picture{64, 48, {}};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            picture.rgb.insert(picture.rgb.end(),
                               {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), 120});
        }
    }
    return picture;
}

// The rectangle is in upright coordinates: all 48x64 of the turned photo, halved to 24x32. `extra`
// goes last, for flags such as --force.
std::vector<std::string> cropTo(const std::string& in, const std::string& out,
                                std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "crop", "--in", in, "--out", out, "--out-size", "24x32", "--rect", "0,0,48,64:0,0,24,32"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A JPEG segment holds less than 64 KiB, so the padding of 150000 needs at least three.
struct Case {
    const char* photo;
    // A profile too large for one JPEG segment comes in several.
    size_t profilePadding;
};

TEST(Metadata, PicturesKeepThePhotosTagsAndProfile) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    for (const Case& c : {Case{"in.jpg", 0}, Case{"in.png", 0}, Case{"big.jpg", 150000}}) {
        SCOPED_TRACE(std::string(c.photo) + " with a profile padded by " +
                     std::to_string(c.profilePadding));
        // A new folder for each photo, so the three outputs never meet an older file and need no
        // --force.
        TempFolder folder;
        // The padding is part of the description, which ties the profile read back to this very
        // case.
        const std::string description = "Test display, " + std::to_string(c.profilePadding);
        writeBytes(folder.file("profile.icc"), iccProfile(description, c.profilePadding));
        writeJpeg(folder.file("thumb.jpg"), Picture{16, 12, std::vector<uint8_t>(16 * 12 * 3, 90)},
                  80);
        const std::string photo = c.photo;
        const bool jpeg = photo.find(".jpg") != std::string::npos;
        if (jpeg) {
            writeJpeg(folder.file(photo), photoPicture(), 95);
        } else {
            writePng(folder.file(photo), photoPicture());
        }
        tagPhoto(folder, photo, "profile.icc", jpeg);
        for (const char* out : {"out.jpg", "out.png", "out.webp"}) {
            SCOPED_TRACE(out);
            const ToolRun run = runTool(cropTo(photo, out), folder.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::map<std::string, std::string> tags = tagsOf(folder.file(out));
            for (const auto& tag : kKept) {
                // Counts first because at() throws on a missing key; this way an absent tag is
                // reported as "(missing)" and the other checks still run.
                EXPECT_EQ(tags.count(tag.first) ? tags.at(tag.first) : "(missing)", tag.second)
                    << tag.first;
            }
            // The pixels are already turned, so keeping the photo's 6 would make a viewer turn
            // them a second time.
            EXPECT_EQ(tags.count("Orientation") ? tags.at("Orientation") : "", "1");
            EXPECT_EQ(tags.count("ExifImageWidth") ? tags.at("ExifImageWidth") : "", "24");
            EXPECT_EQ(tags.count("ExifImageHeight") ? tags.at("ExifImageHeight") : "", "32");
            EXPECT_EQ(tags.count("ThumbnailImage"), 0u) << "the photo's thumbnail was kept";
            EXPECT_EQ(tags.count("ProfileDescription") ? tags.at("ProfileDescription") : "",
                      description);
            // The photo was turned upright (a quarter clockwise): red, which
            // grows along its stored rows, grows down the picture.
            Picture picture;
            if (std::string(out) == "out.png" && readPng(folder.file(out), &picture)) {
                // Row 29 comes from stored columns 58 and 59 and row 2 from 4 and 5, so red should
                // differ by about 216. Unturned it would hardly differ, and turned the other way
                // the difference would be negative, hence no abs() here.
                EXPECT_GT(picture.at(12, 29).r - picture.at(12, 2).r, 150) << "not turned";
                // Along one row red should stay level; in an unturned picture it would climb from
                // left to right.
                EXPECT_LT(std::abs(picture.at(22, 16).r - picture.at(1, 16).r), 20) << "not turned";
            }
            // The profile whole, byte for byte.
            const std::string extracted =
                shell("exiftool -b -ICC_Profile '" + folder.file(out) + "'");
            const std::vector<uint8_t> profile = readBytes(folder.file("profile.icc"));
            // The description sits near the front of the profile, so a profile cut short in its
            // padding could pass the check above and fail only here.
            EXPECT_TRUE(extracted == std::string(profile.begin(), profile.end()))
                << "the profile changed on the way (" << extracted.size() << " of "
                << profile.size() << " bytes)";
        }
    }
}

// The profile of a TIFF (its own tag, written with libtiff) and of a WebP
// (an ICCP chunk, written with exiftool), and the EXIF chunk of the WebP.
TEST(Metadata, TiffAndWebpPhotosGiveTheirs) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    TempFolder folder;
    const std::vector<uint8_t> profile = iccProfile("Scanner profile", 0);
    writeBytes(folder.file("profile.icc"), profile);
    const Picture picture = photoPicture();
    TIFF* tiff = TIFFOpen(folder.file("in.tif").c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The setter is variadic: the length must be passed as exactly 32 bits, and before the data.
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    for (int y = 0; y < picture.height; ++y) {
        // A copy of one row, 192 bytes, because libtiff takes a non-const buffer.
        std::vector<uint8_t> row(picture.rgb.begin() + y * picture.width * 3,
                                 picture.rgb.begin() + (y + 1) * picture.width * 3);
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    // Closing writes out the directory with the tags, so it has to come before the tool reads the
    // file.
    TIFFClose(tiff);
    uint8_t* webp = nullptr;
    const size_t size = WebPEncodeLosslessRGB(picture.rgb.data(), picture.width, picture.height,
                                              picture.width * 3, &webp);
    // The encoder allocated the buffer, so its bytes are copied out before WebPFree releases it.
    writeBytes(folder.file("in.webp"), std::vector<uint8_t>(webp, webp + size));
    WebPFree(webp);
    tagPhoto(folder, "in.webp", "profile.icc", false);
    for (const char* photo : {"in.tif", "in.webp"}) {
        SCOPED_TRACE(photo);
        // Both photos are cropped to the same out.jpg, so the second run has to replace the first
        // one's picture.
        const ToolRun run = runTool(cropTo(photo, "out.jpg", {"--force"}), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::map<std::string, std::string> tags = tagsOf(folder.file("out.jpg"));
        EXPECT_EQ(tags.count("ProfileDescription") ? tags.at("ProfileDescription") : "",
                  "Scanner profile");
        // The TIFF was given a profile but no artist or orientation, so these are asked of the
        // WebP alone.
        if (std::string(photo) == "in.webp") {
            EXPECT_EQ(tags.count("Artist") ? tags.at("Artist") : "", kKept.at("Artist"));
            EXPECT_EQ(tags.count("Orientation") ? tags.at("Orientation") : "", "1");
        }
    }
}

TEST(Metadata, StripKeepsNothing) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    TempFolder folder;
    writeBytes(folder.file("profile.icc"), iccProfile("Test display", 0));
    writeJpeg(folder.file("thumb.jpg"), Picture{16, 12, std::vector<uint8_t>(16 * 12 * 3, 90)}, 80);
    writeJpeg(folder.file("in.jpg"), photoPicture(), 95);
    // Checks that the tags, profile and thumbnail are really in the photo, without which finding
    // none in the outputs would prove nothing.
    tagPhoto(folder, "in.jpg", "profile.icc", true);
    for (const char* out : {"out.jpg", "out.png", "out.webp"}) {
        const ToolRun run = runTool(cropTo("in.jpg", out, {"--strip"}), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::map<std::string, std::string> tags = tagsOf(folder.file(out));
        // Even an orientation of 1 or the picture's own size counts as kept, and so does an error
        // message from exiftool, which lands in the map too.
        for (const auto& tag : tags) ADD_FAILURE() << out << " kept " << tag.first;
    }
}

}  // namespace
