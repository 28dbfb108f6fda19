// What the tool's tests share: running the real vizcrop binary in a folder of
// its own, and pictures read and written with libpng and libjpeg-turbo
// directly (not through the tool's code, so a fault there cannot cancel out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool_testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    // The most memory the run held at once (its peak resident set, the
    // emulator's included for a cross-compiled tool); runTool with a
    // RunSetup only. The kernel counts the forked child's pages before its
    // exec too, so this is never below `memoryAtStart`.
    size_t peakMemory = 0;
    // This process's resident set when the run was started: the floor
    // under `peakMemory`, high when earlier tests of this program grew it.
    size_t memoryAtStart = 0;
};

// Runs vizcrop (under the cross-compiling emulator, if any) with `args` in `folder`, standard input
// from `input` (empty by default), both outputs captured (so neither is a terminal).
ToolRun runTool(const std::vector<std::string>& args, const std::string& folder,
                const std::string& input = "/dev/null");

// How a run's surroundings differ from runTool's above.
struct RunSetup {
    // Standard input through a pipe that carries these bytes, so the tool
    // sees a stream of unknown length; none: /dev/null.
    std::optional<std::vector<uint8_t>> piped;
    // Start the tool with descriptor 1 closed (a shell's `>&-`).
    bool closeStandardOutput = false;
    // The most address space the tool may take, in bytes (0: no limit), as
    // RLIMIT_AS, so any allocation beyond fails. Native tools only: an
    // emulator ignores its guest's limit, and takes its own for itself.
    size_t addressSpace = 0;
};
ToolRun runTool(const std::vector<std::string>& args, const std::string& folder,
                const RunSetup& setup);

// A vizcrop run in the background, for tests that signal it or feed it
// through a FIFO while it runs. Standard input is empty, both outputs are
// captured; the signals the tool handles start at their defaults.
class RunningTool {
public:
    RunningTool(const std::vector<std::string>& args, const std::string& folder);
    ~RunningTool();  // kills the run if it was not waited for
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    void signal(int number) const;
    int pid() const { return m_pid; }
    // Waits for the end; the exit code, or 128 + the signal that ended it,
    // or kStillRunning for a run that had not ended after a minute (it is
    // killed then).
    static constexpr int kStillRunning = -2;
    ToolRun wait();

private:
    int m_pid = -1;
    std::string m_outPath, m_errPath, m_captureFolder;
};

// The shell words that run vizcrop, quoted, for pipelines run with /bin/sh.
std::string toolShellCommand();

// The names in the folder at `path`, sorted; none when it cannot be read.
// Through std::filesystem, which reads folders with 64-bit inode numbers in
// a 32-bit build too (readdir there fails on them).
std::vector<std::string> entriesOf(const std::string& path);

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string m_path;
};

struct Color {
    int r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // packed R, G, B
    Color at(int x, int y) const;
};

// A picture of one colour.
Picture flat(int width, int height, Color color);

bool readPng(const std::string& path, Picture* picture);
void writePng(const std::string& path, const Picture& picture);
void writeJpeg(const std::string& path, const Picture& picture, int quality);
// The JPEG with an EXIF block (made with libexif) giving `orientation`, placed
// right after the start marker as cameras write it.
std::vector<uint8_t> withExifOrientation(std::vector<uint8_t> jpeg, int orientation);

// Packed NV21 (luma, then interleaved V, U) of an even-sized picture, via libyuv.
std::vector<uint8_t> toNv21(const Picture& picture);

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

int maxDifference(Color a, Color b);

}  // namespace tool_testing
