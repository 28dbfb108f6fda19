// --faces --align on real faces turned from -45 to 45 degrees in steps of 5:
// every face found comes out level, the angle read within 2 degrees of its
// turn (added to what its upright photo reads), however the first reading of
// a face came out. The detector finds no face at some of the largest turns
// (the astronaut at 45 degrees, the footballer past 15 one way and 30 the
// other); those are named, and near upright every face must be found. Photos: the astronaut of python3-skimage (also mirrored)
// and the footballer that opencv-doc ships, where installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

struct Face {
    const char* name;
    const char* path;
    // The part of the photo around its one face that is read: its centre,
    // and the photo's pixels a pixel of the 300 x 300 part (under 1: the
    // face is drawn larger, for a face too small to find its landmarks
    // well); `mirror`: the photo flipped left to right, a face of other
    // features for the landmarks.
    double cx, cy, step;
    bool mirror;
};

constexpr int kPartSide = 300;

const Face kFaces[] = {
    {"astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", 224, 134, 1, false},
    {"astronaut-mirrored", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", 288, 134,
     1, true},
    {"footballer", "/usr/share/doc/opencv-doc/examples/data/messi5.jpg", 242, 120, 0.5, false},
};

bool exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// The photo, decoded here (TurboJPEG for a JPEG), not through the tool.
bool readPhoto(const Face& face, Picture* picture) {
    if (std::string(face.path).find(".png") != std::string::npos) return readPng(face.path, picture);
    std::vector<uint8_t> bytes = readBytes(face.path);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    bool read = tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height,
                                    &subsampling, &colorspace) == 0;
    if (read) {
        *picture = Picture{width, height, std::vector<uint8_t>(size_t{3} * width * height)};
        read = tjDecompress2(decoder, bytes.data(), bytes.size(), picture->rgb.data(), width,
                             width * 3, height, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0;
    }
    tjDestroy(decoder);
    return read;
}

// The face's part of `picture` turned by `degrees` counter-clockwise as
// shown about its centre, bilinear, grey where it reaches past the picture.
Picture turnedPart(const Picture& picture, const Face& face, double degrees) {
    const int side = kPartSide;
    Picture out{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side * 3, 128)};
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The source point whose turn lands on this pixel's centre.
            const double dx = (x + 0.5 - side / 2.0) * face.step;
            const double dy = (y + 0.5 - side / 2.0) * face.step;
            double sx = face.cx + dx * c - dy * s - 0.5;
            const double sy = face.cy + dx * s + dy * c - 0.5;
            if (face.mirror) sx = picture.width - 1 - sx;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= picture.width || y0 + 1 >= picture.height) continue;
            const double fx = sx - x0, fy = sy - y0;
            for (int k = 0; k < 3; ++k) {
                const auto at = [&](int px, int py) {
                    return static_cast<double>(picture.rgb[(py * picture.width + px) * 3 + k]);
                };
                const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
                const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
                out.rgb[(y * side + x) * 3 + k] =
                    static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// The angles of a batch's --print-rects, by photo: its "[PHOTO]" lines
// name the photo whose rectangles follow.
std::map<std::string, std::vector<double>> anglesByPhoto(const std::string& text) {
    std::map<std::string, std::vector<double>> angles;
    std::istringstream in(text);
    std::string row, photo;
    while (std::getline(in, row)) {
        if (!row.empty() && row[0] == '[') {
            photo = row.substr(1, row.size() - 2);
            continue;
        }
        const size_t at = row.find('@');
        angles[photo].push_back(at == std::string::npos ? 0 : std::stod(row.substr(at + 1)));
    }
    return angles;
}

TEST(UprightFaces, FacesTurnedFromMinus45To45DegreesComeOutLevel) {
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";
    if (!exists(kModel)) GTEST_SKIP() << kModel << " is missing: apt-get install libdlib-data";
    int faces = 0;
    for (const Face& face : kFaces) {
        SCOPED_TRACE(face.name);
        TempFolder folder;
        Picture photo;
        if (!exists(face.path) || !readPhoto(face, &photo)) {
            std::printf("%s is missing: the table runs without it\n", face.path);
            continue;
        }
        ++faces;
        std::vector<std::string> args{"crop", "--faces", "--align", "--print-rects", "--out",
                                      "{name}-out.png", "--out-size", "64x80", "--jobs", "4"};
        for (int turn = -45; turn <= 45; turn += 5) {
            const std::string name = "turn" + std::to_string(turn) + ".png";
            writePng(folder.file(name), turnedPart(photo, face, turn));
            args.insert(args.end(), {"--in", name});
        }
        const ToolRun run = runTool(args, folder.path());
        // 6: the detector found no face in some of the turned copies.
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 6) << run.err;
        const std::map<std::string, std::vector<double>> angles = anglesByPhoto(run.out);
        const auto read = [&](int turn) {
            const auto found = angles.find("turn" + std::to_string(turn) + ".png");
            return found == angles.end() || found->second.size() != 1 ? NAN : found->second[0];
        };
        const double upright = read(0);
        ASSERT_FALSE(std::isnan(upright)) << "no one face in the upright photo:\n" << run.out;
        std::string unfound;
        for (int turn = -45; turn <= 45; turn += 5) {
            const double angle = read(turn);
            if (std::isnan(angle)) {
                // The detector's reach, not the landmarks': near upright it
                // must find the face.
                EXPECT_GT(std::abs(turn), 15) << "no one face turned by " << turn << ":\n"
                                              << run.out;
                unfound += " " + std::to_string(turn);
                continue;
            }
            // Turned counter-clockwise by `turn`, the face reads that much more.
            EXPECT_NEAR(angle, upright + turn, 2.0) << "turned by " << turn << " degrees";
        }
        if (!unfound.empty()) std::printf("%s: no face found turned by%s\n", face.name, unfound.c_str());
    }
    if (faces == 0) GTEST_SKIP() << "none of the photos is installed";
}

}  // namespace
