// Turned rectangles: the angle of --rect and of rectangle files, which way
// it turns, and --faces --align on the astronaut photo turned by 25 degrees
// (made here with bilinear sampling of our own), alone, in a batch and in a
// stream. The model comes from Debian's libdlib-data, which scripts/deps.sh
// installs with dlib.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr char kModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

bool exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

#define SKIP_WITHOUT_ALIGN()                                                              \
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib";    \
    if (!exists(kModel)) GTEST_SKIP() << kModel << " is missing: apt-get install "        \
                                                   "libdlib-data (scripts/test.sh does)"; \
    Picture photo;                                                                        \
    if (!exists(kAstronaut) || !readPng(kAstronaut, &photo))                              \
    GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage"

// A line of --print-rects: frame,x,y,width,height[@angle].
struct Line {
    int frame = 0;
    double x = 0, y = 0, width = 0, height = 0, angle = 0;
    bool hasAngle = false;
};

// The lines of a --print-rects output, a batch's "[PHOTO]" lines and '#'
// lines skipped.
std::vector<Line> parseLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#' || row[0] == '[') continue;
        Line line;
        const size_t at = row.find('@');
        line.hasAngle = at != std::string::npos;
        if (line.hasAngle) line.angle = std::stod(row.substr(at + 1));
        const int read = std::sscanf(row.c_str(), "%d,%lf,%lf,%lf,%lf", &line.frame, &line.x,
                                     &line.y, &line.width, &line.height);
        EXPECT_EQ(read, 5) << "not frame,x,y,width,height[@angle]: '" << row << "'";
        lines.push_back(line);
    }
    return lines;
}

// `picture` turned by `degrees` counter-clockwise as shown about its centre,
// bilinear, black where the turned picture does not reach.
Picture turned(const Picture& picture, double degrees) {
    Picture out{picture.width, picture.height, std::vector<uint8_t>(picture.rgb.size(), 0)};
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    const double cx = picture.width / 2.0, cy = picture.height / 2.0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The source point whose turn lands on this pixel's centre.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double sx = cx + dx * c - dy * s - 0.5, sy = cy + dx * s + dy * c - 0.5;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= picture.width || y0 + 1 >= picture.height) continue;
            const double fx = sx - x0, fy = sy - y0;
            for (int k = 0; k < 3; ++k) {
                const auto at = [&](int px, int py) {
                    return static_cast<double>(picture.rgb[(py * picture.width + px) * 3 + k]);
                };
                const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
                const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
                out.rgb[(y * out.width + x) * 3 + k] =
                    static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// The mean difference of two pictures of one size, per channel value.
double meanDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
    return sum / a.rgb.size();
}

// Which way an angle turns: a 64 x 64 picture red above, blue below. Drawn
// upright, a square turned counter-clockwise by 90 degrees shows the
// picture's bottom at its left (rows top to bottom), one turned clockwise
// shows it at its right; a rectangles file reads the same angles, and
// --print-rects gives them back.
struct TurnCase {
    const char* angle;
    Color topLeft, topRight, bottomLeft, bottomRight;  // quarters of the output
};

TEST(Turned, TheAngleTurnsCounterClockwiseAsShown) {
    const Color red{255, 0, 0}, blue{0, 0, 255};
    const TurnCase cases[] = {{"0", red, red, blue, blue},
                              {"90", blue, red, blue, red},
                              {"-90", red, blue, red, blue},
                              {"-270", blue, red, blue, red}};
    TempFolder folder;
    Picture halves{64, 64, std::vector<uint8_t>(64 * 64 * 3, 0)};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) halves.rgb[(y * 64 + x) * 3 + (y < 32 ? 0 : 2)] = 255;
    }
    writePng(folder.file("halves.png"), halves);
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(std::string("@") + c.angle);
        const std::string rect = std::string("0,0,64,64@") + c.angle;
        const ToolRun run = runTool({"crop", "--in", "halves.png", "--rect", rect + ":0,0,64,64",
                                     "--out", "out.png", "--out-size", "64x64", "--print-rects",
                                     "--force"},
                                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // An upright rectangle prints as before; a turned one with its angle.
        EXPECT_EQ(run.out, std::string(c.angle) == "0" ? "0,0,0,64,64\n" : "0," + rect + "\n");
        Picture out;
        ASSERT_TRUE(readPng(folder.file("out.png"), &out));
        // Away from the dividing line and the edges, within 40 of the colour
        // (chroma is shared by 2 x 2 pixels).
        EXPECT_LE(maxDifference(out.at(12, 12), c.topLeft), 40) << "top left, 12,12";
        EXPECT_LE(maxDifference(out.at(52, 12), c.topRight), 40) << "top right, 52,12";
        EXPECT_LE(maxDifference(out.at(12, 52), c.bottomLeft), 40) << "bottom left, 12,52";
        EXPECT_LE(maxDifference(out.at(52, 52), c.bottomRight), 40) << "bottom right, 52,52";

        // The printed line, as a rectangles file, crops the same again.
        writeText(folder.file("rects.txt"), "# turned\n" + run.out);
        const ToolRun again = runTool({"crop", "--in", "halves.png", "--rects", "rects.txt",
                                       "--layout", "grid", "--out", "again.png", "--out-size",
                                       "64x64", "--force"},
                                      folder.path());
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(readBytes(folder.file("again.png")), readBytes(folder.file("out.png")));
    }
}

// How the angle after '@' is read, on the command line and in files.
struct AngleCase {
    const char* rect;
    const char* error;  // nullptr: read
};

TEST(Turned, AnglesAreReadOrRefusedWithTheReason) {
    const AngleCase cases[] = {
        {"8,8,32,32@12.5:0,0,16,16", nullptr},
        {"8,8,32,32@ -45 :0,0,16,16", nullptr},
        {"8,8,32,32@360:0,0,16,16", nullptr},
        {"8,8,32,32@:0,0,16,16", "angle '' is not a number of degrees"},
        {"8,8,32,32@ten:0,0,16,16", "angle 'ten' is not a number of degrees"},
        {"8,8,32,32@nan:0,0,16,16", "angle 'nan' is not a number of degrees"},
        {"8,8,32,32@inf:0,0,16,16", "angle 'inf' is not a number of degrees"},
        {"8,8,32,32@0x10:0,0,16,16", "angle '0x10' is not a number of degrees"},
        {"8,8,32,32@-360.5:0,0,16,16", "angle '-360.5' is not a number of degrees"},
        {"8,8,32,32@1@2:0,0,16,16", "angle '1@2' is not a number of degrees"},
        {"8,8,32,32:0,0,16,16@5", "destination: '16@5' is not a number"},
    };
    TempFolder folder;
    writePng(folder.file("grey.png"), {48, 48, std::vector<uint8_t>(48 * 48 * 3, 128)});
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(c.rect);
        const ToolRun run = runTool({"crop", "--in", "grey.png", "--rect", c.rect, "--out",
                                     "out.png", "--out-size", "16x16", "--force"},
                                    folder.path());
        if (!c.error) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // A file says the same with its name and line; a frame number before
        // the rectangle does not change how the angle is read.
        writeText(folder.file("rects.txt"), std::string("\n3,") + c.rect + "\n");
        const ToolRun file = runTool({"crop", "--in", "grey.png", "--rects", "rects.txt", "--out",
                                      "out.png", "--out-size", "16x16", "--force"},
                                     folder.path());
        EXPECT_EQ(file.exitCode, 2);
        EXPECT_NE(file.err.find("rects.txt:2: "), std::string::npos) << file.err;
        EXPECT_NE(file.err.find(c.error), std::string::npos) << file.err;
    }
}

// The options --align needs, and the model it reads.
struct AlignUsageCase {
    std::vector<std::string> extra;
    const char* error;
};

TEST(Turned, AlignWithoutItsModelOrItsFacesIsRefused) {
    const AlignUsageCase cases[] = {
        {{"--rect", "0,0,8,8:0,0,8,8", "--align"}, "--align works with --faces only"},
        {{"--faces", "--landmarks", "model.dat"}, "--landmarks names the model --align reads"},
        {{"--faces", "--align", "--landmarks", "missing.dat"},
         "'missing.dat': no such file; install Debian's libdlib-data"},
        {{"--faces", "--align", "--landmarks", "model.dat"},
         "'model.dat': it is not a dlib shape predictor"},
    };
    TempFolder folder;
    writePng(folder.file("grey.png"), {48, 48, std::vector<uint8_t>(48 * 48 * 3, 128)});
    writeText(folder.file("model.dat"), "not a model\n");
    for (const AlignUsageCase& c : cases) {
        std::vector<std::string> args = {"crop", "--in", "grey.png", "--out", "out.png",
                                         "--out-size", "16x16"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.error);
        if (!VIZCROP_TOOL_HAS_FACES && std::string(c.error).find("install") != std::string::npos) {
            continue;  // refused for the missing detector first
        }
        const ToolRun run = runTool(args, folder.path());
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"grey.png", "model.dat"}))
        << "a refused run wrote something";
}

// Her photo and the same turned by 25 degrees: --align reads the turn (her
// own tilt, about -3 degrees, plus 25) and gives the same crop of both, with
// the eyes level as the landmarks read them on the crops; without --align
// the two crops differ far more.
TEST(Turned, AlignGivesTheSameCropOfAFaceTurnedBy25Degrees) {
    SKIP_WITHOUT_ALIGN();
    TempFolder folder;
    writePng(folder.file("up.png"), photo);
    writePng(folder.file("turned.png"), turned(photo, 25));
    std::map<std::string, Picture> crops;
    std::map<std::string, double> angles;
    for (const char* name : {"up", "turned"}) {
        for (const bool align : {false, true}) {
            const std::string key = std::string(name) + (align ? "-aligned" : "");
            SCOPED_TRACE(key);
            std::vector<std::string> args = {"crop", "--in", std::string(name) + ".png", "--faces",
                                             "--out", key + "-crop.png", "--out-size", "200x240",
                                             "--print-rects"};
            if (align) args.push_back("--align");
            const ToolRun run = runTool(args, folder.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::vector<Line> lines = parseLines(run.out);
            ASSERT_EQ(lines.size(), 1u) << run.out;
            EXPECT_EQ(lines[0].hasAngle, align) << run.out;
            ASSERT_TRUE(readPng(folder.file(key + "-crop.png"), &crops[key]));
            if (!align) continue;
            angles[name] = lines[0].angle;
            // The eyes on the aligned crop, read by the same landmarks.
            const ToolRun measure = runTool({"crop", "--in", key + "-crop.png", "--faces", "--align",
                                             "--print-rects", "--out", "measured.png",
                                             "--out-size", "200x240", "--force"},
                                            folder.path());
            ASSERT_EQ(measure.exitCode, 0) << measure.err;
            const std::vector<Line> level = parseLines(measure.out);
            ASSERT_EQ(level.size(), 1u) << measure.out;
            EXPECT_LE(std::fabs(level[0].angle), 2.0) << "the eyes of " << key << " are not level";
            std::printf("%s: read %.2f degrees; on its crop, %.2f\n", key.c_str(), lines[0].angle,
                        level[0].angle);
        }
    }
    EXPECT_NEAR(angles["turned"] - angles["up"], 25, 1.5)
        << "read " << angles["up"] << " upright and " << angles["turned"] << " turned";
    const double aligned = meanDifference(crops["up-aligned"], crops["turned-aligned"]);
    const double unaligned = meanDifference(crops["up"], crops["turned"]);
    std::printf("mean difference of the crops: %.2f aligned, %.2f unaligned\n", aligned,
                unaligned);
    EXPECT_LT(aligned, unaligned / 3)
        << "aligned crops differ by " << aligned << " a value, unaligned ones by " << unaligned;
    EXPECT_LT(aligned, 12) << "the aligned crops of the two photos differ";
}

// A batch of both photos with --jobs 2 reads each face as a run of its own
// does; a stream reads the landmarks at each detection and keeps them
// between detections, the same with any --jobs.
TEST(Turned, AlignInBatchesAndStreams) {
    SKIP_WITHOUT_ALIGN();
    // Under the emulator each of its five runs reads the 100 MB model and
    // the predictor runs many times slower: the test above covers --align
    // there, this one the host.
    if (VIZCROP_TOOL_EMULATED) GTEST_SKIP() << "heavy under the emulator; run on the host";
    TempFolder folder;
    const Picture turnedPhoto = turned(photo, 25);
    mkdir(folder.file("in").c_str(), 0755);
    writePng(folder.file("in/a-up.png"), photo);
    writePng(folder.file("in/b-turned.png"), turnedPhoto);
    std::string alone;
    for (const char* name : {"a-up", "b-turned"}) {
        const ToolRun run = runTool({"crop", "--in", std::string("in/") + name + ".png", "--faces",
                                     "--align", "--print-rects", "--out", "one.png", "--out-size",
                                     "200x240", "--force"},
                                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        alone += std::string("[in/") + name + ".png]\n" + run.out;
    }
    mkdir(folder.file("out").c_str(), 0755);
    const ToolRun batch =
        runTool({"crop", "--in", "in/a-up.png", "--in", "in/b-turned.png", "--faces", "--align",
                 "--print-rects", "--out", "out/{name}.png", "--out-size", "200x240", "--jobs",
                 "2"},
                folder.path());
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    // The workers print in the order they finish.
    std::string sorted = batch.out;
    if (sorted.find("[in/b-turned") < sorted.find("[in/a-up")) {
        const size_t second = sorted.find("[in/a-up");
        sorted = sorted.substr(second) + sorted.substr(0, second);
    }
    EXPECT_EQ(sorted, alone);

    // Frames: turned, upright, turned; detection on every second frame keeps
    // frame 0's turn for frame 1.
    std::vector<uint8_t> stream;
    for (const Picture* frame : {&turnedPhoto, static_cast<const Picture*>(&photo), &turnedPhoto}) {
        const std::vector<uint8_t> nv21 = toNv21(*frame);
        stream.insert(stream.end(), nv21.begin(), nv21.end());
    }
    writeBytes(folder.file("in.yuv"), stream);
    std::vector<std::string> printed;
    std::vector<std::vector<uint8_t>> frames;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const ToolRun run = runTool({"crop", "--in", "in.yuv", "--in-size", "512x512", "--faces",
                                     "--align", "--detect-every", "2", "--print-rects", "--out",
                                     "out.yuv", "--out-size", "200x240", "--jobs", jobs,
                                     "--force"},
                                    folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Line> lines = parseLines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        for (const Line& line : lines) {
            EXPECT_TRUE(line.hasAngle);
            EXPECT_NEAR(line.angle, 22, 2.5) << "frame " << line.frame << " is not read as turned";
        }
        EXPECT_EQ(lines[1].angle, lines[0].angle) << "frame 1 did not keep frame 0's faces";
        printed.push_back(run.out);
        frames.push_back(readBytes(folder.file("out.yuv")));
    }
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], printed[0]) << "--jobs 3 read other faces than --jobs 1";
    EXPECT_TRUE(frames[1] == frames[0]) << "--jobs 3 cropped other pixels than --jobs 1";
}

}  // namespace
