/*
 * Runs the vizcrop command as a child process with its output sent to files, and makes, stores,
 * reads and compares the pictures and bytes that tests feed it or expect from it. Both the
 * blocking runs and the background run go through startTool, which forks and execs the words
 * toolArgv builds. The captured files are read only after the child has been reaped, when it can
 * write no more to them. They lie in a temporary folder of their own, removed when the run or its
 * object is done.
 */
#include "ToolTesting.h"

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <libyuv.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tool_testing {
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a capture that was never made looks
// like no output.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits the built-in command at each '|' and appends `args`. With "a|b", the first find gives 1
// and the word "a"; the next starts at 2, finds no bar and gives "b".
std::vector<std::string> toolArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    const std::string command = VIZCROP_TOOL_COMMAND;
    for (size_t start = 0, end; start <= command.size(); start = end + 1) {
        // With no bar left, find gives npos; min brings it down to the size, so the last word ends
        // there and `start` becomes size + 1, which ends the loop.
        end = std::min(command.find('|', start), command.size());
        argv.push_back(command.substr(start, end - start));
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Starts the tool with its standard streams on the given files (standard
// input on `inputFd` when it is not -1); -1 when fork fails.
pid_t startTool(const std::vector<std::string>& args, const std::string& folder,
                const std::string& input, const std::string& outPath, const std::string& errPath,
                int inputFd = -1, const RunSetup& setup = {}) {
    std::vector<std::string> argv = toolArgv(args);
    std::vector<char*> pointers;
    // These point into the strings of `argv`, which must not change or go away before execv. The
    // null that ends the list is what execv stops at.
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const bool emulated = std::string(VIZCROP_TOOL_COMMAND).find('|') != std::string::npos;
    const pid_t child = fork();
    if (child == 0) {
        // A run started from a background job inherits SIGINT ignored; the
        // tool starts as it would from a terminal.
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(number, SIG_DFL);
        // All three files are opened before chdir, so a relative path means the test's current
        // folder, not `folder`.
        const int in = inputFd >= 0 ? inputFd : open(input.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failed setup and 127 a failed exec. _exit keeps the child from running the
        // test program's exit handlers or writing its buffered output a second time.
        if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Nothing else stays open, so a closed descriptor 1 is the lowest
        // free number, as it is for a program a shell starts with `>&-`.
        for (int fd : {in, out, err}) {
            // A descriptor of 0 to 2 here is itself one of the standard streams, and closing it
            // would undo the dup2 above.
            if (fd > STDERR_FILENO) close(fd);
        }
        if (setup.closeStandardOutput) close(STDOUT_FILENO);
        // Set last, so the limit weighs only on the exec and the tool. It is both the soft and the
        // hard limit.
        if (setup.addressSpace && !emulated) {
            const rlimit limit{setup.addressSpace, setup.addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return child;
}

// This process's resident set in bytes (0 where /proc cannot say).
size_t residentMemory() {
    // The first two fields are the total and the resident size, in pages: 2500 resident pages of
    // 4096 bytes give 10240000.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Reaps the child and gives its exit code, or 128 plus the signal that ended it (SIGKILL, 9, gives
// 137). It gives -1 when the wait fails or fork did; without the check on `child`, wait4(-1) would
// reap whichever child ended first. The usage from wait4 is this child's, not a total over earlier
// runs.
int waitFor(pid_t child, size_t* peakMemory = nullptr) {
    int status = 0;
    rusage usage {};
    if (child <= 0 || wait4(child, &status, 0, &usage) != child) return -1;
    // ru_maxrss is in kilobytes.
    if (peakMemory) *peakMemory = static_cast<size_t>(usage.ru_maxrss) * 1024;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::string& folder,
                const std::string& input) {
    // The captured streams live outside `folder`, whose listing tests inspect.
    TempFolder capture;
    const std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");
    ToolRun run;
    run.exitCode = waitFor(startTool(args, folder, input, outPath, errPath));
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& folder,
                const RunSetup& setup) {
    TempFolder capture;
    const std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the tool. If the tool held it too, its own standard
    // input would never come to an end. The copy dup2 makes on descriptor 0 does not carry the
    // flag.
    if (setup.piped && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // A tool that stops reading early closes the pipe: the feeder's write
    // fails then instead of ending the test by SIGPIPE.
    if (setup.piped) signal(SIGPIPE, SIG_IGN);
    const size_t memoryAtStart = residentMemory();
    // Without a pipe, pipeFds[0] is still -1, and startTool opens /dev/null instead.
    const pid_t child =
        startTool(args, folder, "/dev/null", outPath, errPath, pipeFds[0], setup);
    if (setup.piped) {
        // While this process held a read end, a write to a tool that had gone would block on a
        // full pipe instead of failing, and the join below would never return.
        close(pipeFds[0]);
        // Fed from a thread, so a tool that stops reading early cannot
        // block the test; a closed pipe ends the feeding.
        const std::vector<uint8_t>& bytes = *setup.piped;
        // `bytes` is borrowed from `setup`, which outlives the thread because it is joined before
        // the return.
        std::thread feeder([&bytes, fd = pipeFds[1]] {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote <= 0) break;
                done += static_cast<size_t>(wrote);
            }
            // This is the end of input for the tool; one that reads to the end would wait for ever
            // without it.
            close(fd);
        });
        ToolRun run;
        run.memoryAtStart = memoryAtStart;
        run.exitCode = waitFor(child, &run.peakMemory);
        feeder.join();
        run.out = slurp(outPath);
        run.err = slurp(errPath);
        return run;
    }
    ToolRun run;
    run.memoryAtStart = memoryAtStart;
    run.exitCode = waitFor(child, &run.peakMemory);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

// If fork fails, m_pid is -1: signal() then does nothing and wait() returns at once with exit code
// -1.
RunningTool::RunningTool(const std::vector<std::string>& args, const std::string& folder) {
    char pattern[] = "/tmp/vizcrop-tool-capture-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_captureFolder = pattern;
    m_outPath = m_captureFolder + "/stdout";
    m_errPath = m_captureFolder + "/stderr";
    m_pid = startTool(args, folder, "/dev/null", m_outPath, m_errPath);
}

RunningTool::~RunningTool() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitFor(m_pid);
    }
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::error_code error;
    fs::remove_all(m_captureFolder, error);
}

// The check matters: kill(-1, ...) would signal every process this user may signal. After wait()
// m_pid is -1, so a late call cannot hit a reused process number.
void RunningTool::signal(int number) const {
    if (m_pid > 0) kill(m_pid, number);
}

ToolRun RunningTool::wait() {
    ToolRun run;
    // A generous bound, so a run that ignores its signal fails the test
    // instead of hanging it.
    for (int i = 0; i < 6000 && m_pid > 0; ++i) {
        // WNOHANG gives 0 while the tool runs, so each round sleeps 10 ms; 6000 rounds make the
        // minute.
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Marks the child as reaped, which ends the loop and keeps the kill below and the
            // destructor off it.
            m_pid = -1;
        } else {
            usleep(10000);
        }
    }
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitFor(m_pid);
        run.exitCode = kStillRunning;
    }
    m_pid = -1;
    run.out = slurp(m_outPath);
    run.err = slurp(m_errPath);
    return run;
}

// Puts each word in single quotes. A quote inside closes them, adds an escaped quote and opens
// them again: it's becomes 'it'\''s'.
std::string toolShellCommand() {
    std::string line;
    for (const std::string& word : toolArgv({})) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the chosen name over the Xs, so `pattern`
    // then holds the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vizcrop-tool-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    fs::remove_all(m_path, error);
}

std::vector<std::string> entriesOf(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // An error while stepping ends the loop without throwing, and the names read up to then are
    // returned.
    for (fs::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TempFolder::entries() const { return entriesOf(m_path); }

Picture flat(int width, int height, Color color) {
    Picture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(color.r),
                                               static_cast<uint8_t>(color.g),
                                               static_cast<uint8_t>(color.b)});
    }
    return picture;
}

// Rows are packed without padding: in a picture 4 wide, (1, 2) starts at (2 * 4 + 1) * 3 = 27.
// Nothing checks the range, so x and y must lie inside.
Color Picture::at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool readPng(const std::string& path, Picture* picture) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    picture->width = static_cast<int>(png.width);
    picture->height = static_cast<int>(png.height);
    // No background is passed below, so libpng composes transparent pixels onto what the buffer
    // holds: these zeros, which are black.
    picture->rgb.assign(PNG_IMAGE_SIZE(png), 0);
    return png_image_finish_read(&png, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

void writePng(const std::string& path, const Picture& picture) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(picture.width);
    png.height = static_cast<png_uint_32>(picture.height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, picture.rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeJpeg(const std::string& path, const Picture& picture, int quality) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed =
        tjCompress2(encoder, picture.rgb.data(), picture.width, picture.width * 3, picture.height,
                    TJPF_RGB, &jpeg, &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
    if (!failed) writeBytes(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed) throw std::runtime_error("cannot encode " + path);
}

std::vector<uint8_t> withExifOrientation(std::vector<uint8_t> jpeg, int orientation) {
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // Added before it is initialised: libexif leaves an entry without a parent untouched, and
    // entry->data would stay null. The directory takes its own reference, so ours is dropped
    // below.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
    exif_entry_unref(entry);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &data, &size);
    exif_data_unref(exif);
    // The APP1 marker, then a big-endian length that counts its own two bytes but not the marker:
    // a `size` of 300 gives 302, stored as 0x01 0x2E.
    std::vector<uint8_t> segment{0xFF, 0xE1, static_cast<uint8_t>((size + 2) >> 8),
                                 static_cast<uint8_t>((size + 2) & 0xFF)};
    segment.insert(segment.end(), data, data + size);
    free(data);
    // Skips the two bytes of the start marker, so `jpeg` must hold at least those.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

std::vector<uint8_t> toNv21(const Picture& picture) {
    const int w = picture.width, h = picture.height;
    std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
    libyuv::RAWToARGB(picture.rgb.data(), w * 3, argb.data(), w * 4, w, h);
    // A 4 by 2 picture takes 12 bytes: 8 of luma, then 4 of V and U from offset 8. Each chroma row
    // serves two luma rows and is also `w` bytes long.
    std::vector<uint8_t> nv21(static_cast<size_t>(w) * h * 3 / 2);
    libyuv::ARGBToNV21(argb.data(), w * 4, nv21.data(), w, nv21.data() + w * h, w, w, h);
    return nv21;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string readText(const std::string& path) { return slurp(path); }

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string text = slurp(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The largest gap in one channel, not a sum: (10, 20, 30) against (12, 15, 30) gives 5.
int maxDifference(Color a, Color b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

}  // namespace tool_testing
