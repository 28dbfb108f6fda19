// On x86-64 the face search has a second build for AVX2 and FMA, taken when
// the CPU has both; VIZCROP_DETECT_ISA=baseline keeps the first. Both must
// find the same faces on a real photo (scikit-image's astronaut), and the
// tool must hold both builds of dlib's code: were the linker to merge the
// two, either copy could run for both callers, AVX2 on a CPU without it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Whether this CPU runs the AVX2 search (x86 only has the question).
bool cpuHasAvx2AndFma() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

#define SKIP_WITHOUT_TWO_SEARCHES()                                                        \
    if (!VIZCROP_TOOL_HAS_FACES || !VIZCROP_TOOL_FACE_SEARCH_AVX2)                         \
        GTEST_SKIP() << "this vizcrop has one face search only";                          \
    if (!cpuHasAvx2AndFma()) GTEST_SKIP() << "this CPU runs the baseline search only"

struct Face {
    double x, y, width, height, score;
};

// The faces of a one-photo --report: {"box":[x,y,w,h],"angle":a,"score":s}.
std::vector<Face> reportedFaces(const std::string& report) {
    std::vector<Face> faces;
    for (size_t at = report.find("{\"box\":["); at != std::string::npos;
         at = report.find("{\"box\":[", at + 1)) {
        Face face{};
        double angle = 0;
        const int read = std::sscanf(report.c_str() + at,
                                     "{\"box\":[%lf,%lf,%lf,%lf],\"angle\":%lf,\"score\":%lf",
                                     &face.x, &face.y, &face.width, &face.height, &angle,
                                     &face.score);
        EXPECT_EQ(read, 6) << "a face the test cannot read in " << report;
        faces.push_back(face);
    }
    return faces;
}

std::vector<Face> detect(const std::string& folder, const char* threshold, bool baseline) {
    if (baseline) setenv("VIZCROP_DETECT_ISA", "baseline", 1);
    const ToolRun run = runTool({"crop", "--in", kAstronaut, "--faces", "--face-threshold", threshold,
                                 "--dry-run", "--out-size", "640x480", "--report", "-"},
                                folder);
    unsetenv("VIZCROP_DETECT_ISA");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return reportedFaces(run.out);
}

// The report gives scores to 4 significant digits: the two builds' may
// differ by 1e-4 (their float sums run in a different order), and each is
// rounded by up to half a unit of its last digit.
double scoreTolerance(double score) {
    const double lastDigit = std::pow(10.0, std::floor(std::log10(std::fabs(score))) - 3);
    return 1e-4 + lastDigit;
}

TEST(DetectorVariants, BothBuildsFindTheSameFacesWithTheSameScores) {
    SKIP_WITHOUT_TWO_SEARCHES();
    struct stat info;
    if (stat(kAstronaut, &info) != 0) GTEST_SKIP() << kAstronaut << " is missing";
    TempFolder folder;
    // At -1 the weak windows on her suit and the flag are kept too (four in
    // all): more scores near the classifier's boundary to compare.
    for (const char* threshold : {"0", "-1"}) {
        SCOPED_TRACE(std::string("--face-threshold ") + threshold);
        const std::vector<Face> wide = detect(folder.path(), threshold, false);
        const std::vector<Face> baseline = detect(folder.path(), threshold, true);
        ASSERT_FALSE(baseline.empty());
        ASSERT_EQ(wide.size(), baseline.size());
        for (size_t i = 0; i < wide.size(); ++i) {
            const Face& a = wide[i];
            const Face& b = baseline[i];
            SCOPED_TRACE("face " + std::to_string(i));
            EXPECT_NEAR(a.x, b.x, 1);
            EXPECT_NEAR(a.y, b.y, 1);
            EXPECT_NEAR(a.width, b.width, 1);
            EXPECT_NEAR(a.height, b.height, 1);
            EXPECT_NEAR(a.score, b.score, scoreTolerance(b.score));
        }
    }
}

// dlib's HOG feature extraction, the search's largest function, is in the
// tool twice, at two addresses: one copy of each build. (Smaller ones may be
// inlined in one build and not in the other.)
TEST(DetectorVariants, TheToolKeepsBothBuildsOfDlibsCode) {
    SKIP_WITHOUT_TWO_SEARCHES();
    const std::string tool = VIZCROP_TOOL_COMMAND;
    const char kFeatures[] = "_ZN4dlib9impl_fhog26impl_extract_fhog_features";
    FILE* listing = popen(("nm --defined-only '" + tool + "'").c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::map<std::string, std::set<std::string>> addresses;
    char line[4096];
    while (std::fgets(line, sizeof(line), listing)) {
        char address[32], type[4], name[4000];
        if (std::sscanf(line, "%31s %3s %3999s", address, type, name) != 3) continue;
        // Not the compiler's own specialised clones (name.constprop.0 and
        // the like), which one build may make and the other not.
        const std::string symbol = name;
        if (symbol.rfind(kFeatures, 0) == 0 && symbol.find('.') == std::string::npos) {
            addresses[symbol].insert(address);
        }
    }
    ASSERT_EQ(pclose(listing), 0) << "nm failed on " << tool;
    ASSERT_FALSE(addresses.empty()) << "dlib's HOG feature extraction is not in " << tool;
    for (const auto& [name, where] : addresses) {
        EXPECT_EQ(where.size(), 2u) << name << " is in the tool " << where.size() << " times";
    }
}

}  // namespace
