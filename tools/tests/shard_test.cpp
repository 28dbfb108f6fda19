// Beyond one machine: photos named in a list (--in-list, lines or NULs, a
// file or standard input) and split into shards (--shard K/N, or auto from
// a Slurm job array's or a Kubernetes Indexed Job's variables). Four shards
// run side by side through GNU parallel write together exactly what one
// unsharded run writes, each photo once, and their reports concatenate into
// the unsharded report.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// shade() multiplies the photo's number by 10 into one byte, so 24 photos give reds 0 to 230; a
// 27th would wrap, 260 becoming 4.
constexpr int kPhotos = 24;

// Red tells the photos apart (photo 3 has 30), so a crop written under the wrong name differs in
// its bytes. Green varies with position: 251 is no multiple of the width 64, so row 4 starts at
// 256 % 251 = 5, not at 0 again.
Picture shade(int level) {
    Picture picture{64, 48, {}};
    for (int i = 0; i < 64 * 48; ++i) {
        picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(level * 10),
                                               static_cast<uint8_t>(i % 251), 40});
    }
    return picture;
}

// The photos, and their list, one a line.
std::string makePhotos(const TempFolder& folder) {
    mkdir(folder.file("in").c_str(), 0755);
    std::string list;
    for (int i = 0; i < kPhotos; ++i) {
        // The numbers have no leading zeros, so sorting by name would put p10 before p2; the list
        // keeps counting order. Names are relative, so the tool must run in the folder itself.
        const std::string name = "in/p" + std::to_string(i) + ".png";
        writePng(folder.file(name), shade(i));
        list += name + "\n";
    }
    writeText(folder.file("list.txt"), list);
    return list;
}

// Keeps duplicates, so a photo reported twice still shows in a count or comparison. Empty text
// gives no lines, and a final newline adds none.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A folder that can't be opened gives an empty list instead of an exception, so the caller's count
// fails with a readable message. Sorted, because directory order is unspecified.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The source rectangle ends at 40,32, inside the 64x48 photos, and keeps its size in the output.
const std::vector<std::string> kCrop = {"--out-size", "32x24", "--rect", "8,8,32,24:0,0,32,24"};

std::vector<std::string> cropArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "crop");
    args.insert(args.end(), kCrop.begin(), kCrop.end());
    return args;
}

// The shell returns nonzero when the command is not found, so a missing program and a failing one
// both skip the test.
bool haveParallel() { return std::system("parallel --version >/dev/null 2>&1") == 0; }

TEST(Shards, FourShardsThroughParallelMakeOneRun) {
    if (!haveParallel()) GTEST_SKIP() << "GNU parallel is missing: apt-get install parallel";
    TempFolder folder;
    makePhotos(folder);
    const ToolRun whole = runTool(
        cropArgs({"--in-list", "list.txt", "--out", "all/{n}-{name}.png", "--report", "all.jsonl"}),
        folder.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.err;

    // parallel puts 0 to 3 in place of {}, giving shards 0/4 to 3/4 and a report file for each,
    // since the four run at once. The first failure stops the others and makes the command's
    // status nonzero.
    std::string command = "cd '" + folder.path() + "' && parallel --halt now,fail=1 -j4 " +
                          toolShellCommand() +
                          " crop --in-list list.txt --shard {}/4 --out 'part/{n}-{name}.png' "
                          "--report part-{}.jsonl";
    // Quoted for the shell; the words hold no single quote themselves.
    for (const std::string& word : kCrop) command += " '" + word + "'";
    command += " ::: 0 1 2 3 >parallel.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(folder.file("parallel.log"));

    std::string joined;
    std::vector<size_t> sizes;
    for (int k = 0; k < 4; ++k) {
        const std::string part = readText(folder.file("part-" + std::to_string(k) + ".jsonl"));
        sizes.push_back(sortedLines(part).size());
        joined += part;
    }
    std::string expected = readText(folder.file("all.jsonl"));
    // The reports name their outputs, so all/1-p0.png must become part/1-p0.png before comparing.
    // The loop ends because "part/" does not contain "all/".
    for (size_t at; (at = expected.find("all/")) != std::string::npos;) expected.replace(at, 4, "part/");
    const std::vector<std::string> lines = sortedLines(joined);
    EXPECT_EQ(lines, sortedLines(expected));
    // The set drops repeats, so 24 distinct lines are needed.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), size_t{kPhotos})
        << "a photo in two shards";
    EXPECT_LT(*std::max_element(sizes.begin(), sizes.end()), size_t{kPhotos})
        << "one shard took every photo";

    const std::vector<std::string> names = entriesOf(folder.file("all"));
    ASSERT_EQ(names.size(), size_t{kPhotos});
    // {n} is in each name, so equal names mean a shard numbers photos by their place in the whole
    // list, not in its own part.
    EXPECT_EQ(entriesOf(folder.file("part")), names);
    for (const std::string& name : names) {
        EXPECT_EQ(readBytes(folder.file("part/" + name)), readBytes(folder.file("all/" + name)))
            << name;
    }
}

// --shard auto and auto/N take their part from the job runner's variables;
// each equals the K/N it stands for.
TEST(Shards, AutoTakesTheJobRunnersIndex) {
    TempFolder folder;
    makePhotos(folder);
    const auto reportOf = [&](const std::string& shard) {
        const ToolRun run = runTool(cropArgs({"--in-list", "list.txt", "--shard", shard, "--dry-run",
                                              "--report", "r.jsonl", "--force"}),
                                    folder.path());
        // EXPECT, not ASSERT, because ASSERT returns without a value and this lambda returns one.
        EXPECT_EQ(run.exitCode, 0) << shard << ": " << run.err;
        return sortedLines(readText(folder.file("r.jsonl")));
    };
    const std::vector<std::string> one = reportOf("1/4"), two = reportOf("2/4");
    // Were these equal, the cases below could not tell one shard from another.
    EXPECT_NE(one, two);
    // Task 5 with minimum 4 is index 1 of 4; with no minimum, task 1 is index 1 too. The
    // completion index brings no count, so auto/4 supplies it.
    const struct {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* shard;
        const std::vector<std::string>* expected;
    } cases[] = {
        {{{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         "auto", &one},
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, "auto", &one},
        {{{"JOB_COMPLETION_INDEX", "2"}}, "auto/4", &two},
    };
    const char* names[] = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT",
                           "JOB_COMPLETION_INDEX"};
    for (const auto& c : cases) {
        // Clears what the last case, or a job running this test, left set; the tool inherits this
        // environment.
        for (const char* name : names) unsetenv(name);
        for (const auto& [name, value] : c.environment) setenv(name, value, 1);
        EXPECT_EQ(reportOf(c.shard), *c.expected) << c.environment[0].first;
    }
    // With the last case's index still set, auto/4 below would be valid.
    for (const char* name : names) unsetenv(name);
    // Shards count from 0, so 4/4 is one past the last.
    for (const char* shard : {"auto", "auto/4", "4/4", "1/0", "x/4", "1"}) {
        const ToolRun bad = runTool(cropArgs({"--in-list", "list.txt", "--shard", shard, "--dry-run"}),
                                    folder.path());
        EXPECT_EQ(bad.exitCode, 2) << shard;
        // The message must name the option, so that a refusal for another reason does not pass.
        EXPECT_NE(bad.err.find("--shard"), std::string::npos) << bad.err;
    }
}

// A list of lines from a file, or NUL-separated on standard input (a name
// holding a newline among them), as `find -print0` gives it.
TEST(Shards, InputListsOfLinesAndNuls) {
    TempFolder folder;
    makePhotos(folder);
    writePng(folder.file("in/two\nlines.png"), shade(3));
    writeBytes(folder.file("nul.list"),
               {'i', 'n', '/', 'p', '1', '.', 'p', 'n', 'g', 0, 'i', 'n', '/', 't', 'w', 'o', '\n',
                'l', 'i', 'n', 'e', 's', '.', 'p', 'n', 'g', 0});
    const ToolRun nul = runTool(cropArgs({"--in-list", "-", "--null", "--out", "nul/{n}.png"}),
                                folder.path(), folder.file("nul.list"));
    EXPECT_EQ(nul.exitCode, 0) << nul.err;
    // Two outputs show that the newline did not split a name and that the final NUL added no empty
    // third one.
    EXPECT_EQ(entriesOf(folder.file("nul")), (std::vector<std::string>{"1.png", "2.png"}));
    const ToolRun lines = runTool(cropArgs({"--in-list", "list.txt", "--out", "lines/{name}.png"}),
                                  folder.path());
    EXPECT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_EQ(entriesOf(folder.file("lines")).size(), size_t{kPhotos});
    // The list is read, so never written.
    const ToolRun over = runTool(cropArgs({"--in-list", "list.txt", "--out", "{name}.png",
                                           "--report", "list.txt", "--force"}),
                                 folder.path());
    // --force permits replacing an existing file, but not one the run reads.
    EXPECT_EQ(over.exitCode, 2) << over.err;
    EXPECT_NE(over.err.find("is the input 'list.txt'"), std::string::npos) << over.err;
}

}  // namespace
