// --report: one JSON object a photo, read back with Python's json module as a
// user's script would (paths of any bytes through "surrogateescape");
// --dry-run, which writes no image; --face-threshold, dlib's adjustment;
// and the report as an output that never takes an input's or another
// output's name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Each line of a report as Python reads it (strict UTF-8: the report must be
// valid text): the path's bytes in hex, then the fields, tab-separated.
constexpr char kReader[] =
    "import json, sys\n"
    "for line in open(sys.argv[1], encoding='utf-8'):\n"
    "    r = json.loads(line)\n"
    "    f = r['faces']\n"
    "    print('\\t'.join([r['path'].encode('utf-8', 'surrogateescape').hex(), r['status'],\n"
    "        r.get('reason', ''), '%dx%d' % (r['width'], r['height']), str(r['orientation']),\n"
    "        str(len(f)), ','.join(str(len(x.get('landmarks', []))) for x in f),\n"
    "        ','.join('%.3f' % x['score'] for x in f), ','.join('%g' % x['angle'] for x in f),\n"
    "        ','.join(r['outputs'])]))\n";

struct Record {
    std::string status, reason, size, orientation, faces, landmarks, scores, angles, outputs;
};

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", c);
        text += digits;
    }
    return text;
}

// The records by path; a line Python cannot read fails the test.
std::map<std::string, Record> readReport(const TempFolder& folder, const std::string& report) {
    writeText(folder.file("reader.py"), kReader);
    const std::string command =
        "python3 '" + folder.file("reader.py") + "' '" + folder.file(report) + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << text;
    std::map<std::string, Record> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        fields.resize(10);
        records[fields[0]] = {fields[1], fields[2], fields[3], fields[4], fields[5],
                              fields[6], fields[7], fields[8], fields[9]};
    }
    return records;
}

Picture flat(int width, int height) {
    Picture picture{width, height, std::vector<uint8_t>(width * height * 3, 128)};
    return picture;
}

// A JPEG with an EXIF block giving `orientation`, as a camera writes it.
void writeTurnedJpeg(const std::string& path, const Picture& picture, int orientation) {
    writeJpeg(path, picture, 90);
    writeBytes(path, withExifOrientation(readBytes(path), orientation));
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

#define SKIP_WITHOUT_FACES(photo)                                                      \
    if (!VIZCROP_TOOL_HAS_FACES) GTEST_SKIP() << "this vizcrop is built without dlib"; \
    Picture photo;                                                                     \
    if (!exists(kAstronaut) || !readPng(kAstronaut, &photo))                           \
    GTEST_SKIP() << kAstronaut << " is missing: apt-get install python3-skimage"

// A name with a control character and a byte that is no UTF-8.
const std::string kOddName = std::string("odd\x01") + "\xff" + "\xc3\xa9.png";

// Every status, sizes as shown, the faces with scores and landmarks, the
// outputs written, and a path of any bytes that comes back byte for byte.
TEST(Report, RecordsEachPhotoAsJsonLines) {
    SKIP_WITHOUT_FACES(photo);
    TempFolder folder;
    mkdir(folder.file("in").c_str(), 0755);
    writePng(folder.file("in/a.png"), photo);
    writePng(folder.file("in/" + kOddName), flat(64, 48));
    writeTurnedJpeg(folder.file("in/turned.jpg"), flat(64, 48), 6);
    writeText(folder.file("in/broken.png"), "no picture");
    const ToolRun run = runTool({"crop", "--in", "in", "--faces", "--align", "--out",
                                 "out/{name}.png", "--out-size", "128x128", "--report", "r.jsonl"},
                                folder.path());
    EXPECT_EQ(run.exitCode, 7) << run.err;  // one failure
    std::map<std::string, Record> records = readReport(folder, "r.jsonl");
    ASSERT_EQ(records.size(), 4u);
    const Record& face = records[hex("in/a.png")];
    EXPECT_EQ(face.status, "written");
    EXPECT_EQ(face.size, "512x512");
    EXPECT_EQ(face.orientation, "1");
    EXPECT_EQ(face.faces, "1");
    EXPECT_EQ(face.landmarks, "68");
    EXPECT_GT(std::stod(face.scores), 0.5) << face.scores;
    EXPECT_NE(face.angles, "0") << "--align records the eyes' tilt";
    EXPECT_EQ(face.outputs, "out/a.png");
    EXPECT_TRUE(exists(folder.file("out/a.png")));
    const Record& odd = records[hex("in/" + kOddName)];
    EXPECT_EQ(odd.status, "no face");
    EXPECT_EQ(odd.outputs, "");
    const Record& turned = records[hex("in/turned.jpg")];
    EXPECT_EQ(turned.size, "48x64") << "orientation 6 shows the photo turned";
    EXPECT_EQ(turned.orientation, "6");
    const Record& broken = records[hex("in/broken.png")];
    EXPECT_EQ(broken.status, "failed");
    EXPECT_NE(broken.reason, "");
    EXPECT_EQ(broken.faces, "0");

    // The same record on standard output, the summary moved to standard error.
    const ToolRun out = runTool({"crop", "--in", "in/a.png", "--faces", "--out", "o/{name}.png",
                                 "--out-size", "128x128", "--report", "-"},
                                folder.path());
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out.rfind("{\"path\":\"in/a.png\"", 0), 0u) << out.out;
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 1) << out.out;
    EXPECT_NE(out.err.find("1 photo processed"), std::string::npos) << out.err;
}

// --dry-run detects and reports, and writes no image: with --print-rects
// and no --out at all, or with outputs named but not made.
TEST(Report, DryRunWritesNoImage) {
    SKIP_WITHOUT_FACES(photo);
    TempFolder folder;
    writePng(folder.file("a.png"), photo);
    const ToolRun rects = runTool({"crop", "--in", "a.png", "--faces", "--print-rects",
                                   "--dry-run", "--out-size", "128x128"},
                                  folder.path());
    EXPECT_EQ(rects.exitCode, 0) << rects.err;
    EXPECT_NE(rects.out.find("[a.png]\n0,"), std::string::npos) << rects.out;
    const ToolRun named = runTool({"crop", "--in", "a.png", "--faces", "--dry-run", "--out",
                                   "out/{name}.png", "--preview", "p.png", "--out-size", "128x128",
                                   "--report", "r.jsonl"},
                                  folder.path());
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.png", "r.jsonl"}));
    std::map<std::string, Record> records = readReport(folder, "r.jsonl");
    EXPECT_EQ(records[hex("a.png")].status, "dry run");
    EXPECT_EQ(records[hex("a.png")].outputs, "out/a.png,p.png");
    EXPECT_EQ(records[hex("a.png")].faces, "1");
}

// Raised past her face's score, the threshold drops it; lowered, it keeps
// weaker windows, every one scored above it.
TEST(Report, FaceThresholdIsTheDetectorsBoundary) {
    SKIP_WITHOUT_FACES(photo);
    TempFolder folder;
    writePng(folder.file("a.png"), photo);
    const auto detect = [&](const char* threshold) {
        std::vector<std::string> args = {"crop",       "--in",      "a.png",    "--faces",
                                         "--dry-run",  "--out-size", "128x128", "--report",
                                         "r.jsonl",    "--force"};
        if (threshold) args.insert(args.end(), {"--face-threshold", threshold});
        const ToolRun run = runTool(args, folder.path());
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.err;
        return readReport(folder, "r.jsonl")[hex("a.png")];
    };
    const Record plain = detect(nullptr);
    ASSERT_EQ(plain.faces, "1");
    const double score = std::stod(plain.scores);
    EXPECT_EQ(detect("0").scores, plain.scores);
    char above[32];
    std::snprintf(above, sizeof(above), "%.3f", score + 0.05);
    EXPECT_EQ(detect(above).status, "no face") << "threshold " << above << ", score " << score;
    const Record low = detect("-0.9");
    EXPECT_GT(std::stoi(low.faces), 1) << "a lower threshold keeps weaker windows";
    std::istringstream scores(low.scores);
    for (std::string s; std::getline(scores, s, ',');) EXPECT_GT(std::stod(s), -0.9);
}

// The report is an output like the others: never an input, nor another
// output's name, a face's included; nothing is read or written then.
TEST(Report, NameClashesAreRefused) {
    TempFolder folder;
    writePng(folder.file("a.png"), flat(64, 48));
    const struct {
        const char* report;
        const char* out;
        const char* why;
    } cases[] = {
        {"a.png", "out/{name}.png", "is the input"},
        {"./out/a.png", "out/{name}.png", "is also the output"},
        {"out/a-2.png", "out/{name}-{face}.png", "a face of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        std::vector<std::string> args = {"crop",      "--in",   "a.png",   "--out",
                                         c.out,       "--out-size", "32x24", "--report",
                                         c.report};
        if (std::string(c.out).find("{face}") != std::string::npos) {
            if (!VIZCROP_TOOL_HAS_FACES) continue;
            args.push_back("--faces");
        } else {
            args.insert(args.end(), {"--rect", "0,0,64,48:0,0,32,24"});
        }
        const ToolRun run = runTool(args, folder.path());
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.png"});
    }
}

}  // namespace
