// Where outputs go: a regular file appears whole through a rename and keeps
// the mode of the file it replaces; a symbolic link keeps pointing at its
// target, which is replaced; a FIFO, a character device and standard output
// are written into as they are, without --force.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <thread>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// A 64x48 grey picture cropped whole into a 32x24 raw frame.
constexpr size_t kFrameBytes = 32 * 24 * 3 / 2;

std::vector<std::string> cropTo(const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"crop",       "--in",  "in.png", "--out", out,
                                  "--out-size", "32x24", "--rect", "0,0,64,48:0,0,32,24"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void prepare(const TempFolder& folder) {
    writePng(folder.file("in.png"), Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, 200)});
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(OutputTarget, ReplacesARegularFileKeepingItsMode) {
    TempFolder folder;
    prepare(folder);
    writeText(folder.file("out.yuv"), "old");
    ASSERT_EQ(chmod(folder.file("out.yuv").c_str(), 0640), 0);
    const ToolRun run = runTool(cropTo("out.yuv", {"--force"}), folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(folder.file("out.yuv")).size(), kFrameBytes);
    EXPECT_EQ(modeOf(folder.file("out.yuv")) & 07777, 0640u) << "the replaced file's mode was lost";
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.png", "out.yuv"}));
}

TEST(OutputTarget, FollowsSymbolicLinks) {
    struct Row {
        const char* name;
        bool targetExists;
        std::vector<std::string> flags;
    };
    const Row rows[] = {{"to an existing file, with --force", true, {"--force"}},
                        {"dangling", false, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        prepare(folder);
        ASSERT_EQ(mkdir(folder.file("real").c_str(), 0755), 0);
        if (row.targetExists) writeText(folder.file("real/frames.yuv"), "old");
        ASSERT_EQ(symlink("real/frames.yuv", folder.file("link.yuv").c_str()), 0);
        const ToolRun run = runTool(cropTo("link.yuv", row.flags), folder.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(S_ISLNK(modeOf(folder.file("link.yuv")))) << "the link was replaced by a file";
        EXPECT_EQ(readBytes(folder.file("real/frames.yuv")).size(), kFrameBytes)
            << "the link's target does not hold the frame";
    }
}

TEST(OutputTarget, ALinkToAnExistingFileNeedsForce) {
    TempFolder folder;
    prepare(folder);
    writeText(folder.file("frames.yuv"), "old");
    ASSERT_EQ(symlink("frames.yuv", folder.file("link.yuv").c_str()), 0);
    const ToolRun run = runTool(cropTo("link.yuv"), folder.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("already exists; add --force"), std::string::npos) << run.err;
    EXPECT_EQ(readText(folder.file("frames.yuv")), "old");
}

// Reads a FIFO to its end on a thread of its own, as a player would.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : m_path(path), m_thread([this, path] {
              const int fd = open(path.c_str(), O_RDONLY);
              uint8_t chunk[4096];
              for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof(chunk))) > 0;) {
                  m_bytes.insert(m_bytes.end(), chunk, chunk + got);
              }
              if (fd >= 0) close(fd);
          }) {}
    // Call after the run: a run that never opened the FIFO leaves the
    // reader waiting, and an opening here lets it go.
    std::vector<uint8_t> bytes() {
        const int release = open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        m_thread.join();
        return m_bytes;
    }

private:
    std::string m_path;
    std::vector<uint8_t> m_bytes;
    std::thread m_thread;
};

TEST(OutputTarget, WritesIntoAFifoWithoutForce) {
    TempFolder folder;
    prepare(folder);
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    FifoReader reader(folder.file("pipe"));
    const ToolRun run = runTool(cropTo("pipe", {"--out-format", "raw"}), folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(reader.bytes().size(), kFrameBytes);
    EXPECT_TRUE(S_ISFIFO(modeOf(folder.file("pipe")))) << "the FIFO was replaced by a file";
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.png", "pipe"}));
}

// A null device of our own (1, 3), made in the test's folder: never the
// machine's /dev/null.
TEST(OutputTarget, WritesIntoACharacterDeviceWithoutForce) {
    TempFolder folder;
    prepare(folder);
    if (mknod(folder.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a character device here (needs root and a filesystem "
                        "that allows devices)";
    }
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "with --force" : "without --force");
        std::vector<std::string> more{"--out-format", "raw"};
        if (force) more.push_back("--force");
        const ToolRun run = runTool(cropTo("null", more), folder.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(S_ISCHR(modeOf(folder.file("null")))) << "the device was replaced by a file";
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.png", "null"}));
    }
}

TEST(OutputTarget, StandardOutputCarriesFramesOnly) {
    TempFolder folder;
    prepare(folder);
    const ToolRun run = runTool(cropTo("-", {"--verbose"}), folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.size(), kFrameBytes) << "standard output holds more than the frame";
    EXPECT_NE(run.err.find("wrote standard output (1 frame of 32x24"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("rectangle 1: 0,0,64,48:0,0,32,24"), std::string::npos) << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.png"}));
}

// A tool started with standard output closed (`>&-`) must not give its
// number to an output and print its closing lines into it; frames meant for
// standard output are refused.
TEST(OutputTarget, AClosedStandardOutputTakesNoMessages) {
    TempFolder folder;
    prepare(folder);
    RunSetup closed;
    closed.closeStandardOutput = true;
    const ToolRun toFile = runTool(cropTo("out.yuv"), folder.path(), closed);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string out = readText(folder.file("out.yuv"));
    EXPECT_EQ(out.size(), kFrameBytes)
        << "the output holds more than the frame: '" << out.substr(std::min(out.size(), kFrameBytes))
        << "'";

    const ToolRun toStandardOutput = runTool(cropTo("-"), folder.path(), closed);
    EXPECT_EQ(toStandardOutput.exitCode, 1);
    EXPECT_NE(toStandardOutput.err.find("standard output is closed"), std::string::npos)
        << toStandardOutput.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.png", "out.yuv"}));
}

}  // namespace
